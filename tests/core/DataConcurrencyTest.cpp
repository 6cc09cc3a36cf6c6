// The front end reads texts, properties and paths while the worker writes progress and switches
// variants. Run under ThreadSanitizer this shows the shared state is guarded.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "core/DataFixture.h"
#include "core/WorkflowStates.h"

namespace wendra {
namespace {

using test::Answer;
using test::DataFixture;
using test::Online;

class DataConcurrency : public DataFixture {};

TEST_F(DataConcurrency, ReadersWhileTheWorkerWrites) {
    Load(R"(<group name="north"><property name="Text" value="north text"/></group>
            <group name="south"><property name="Text" value="south text"/></group>)");
    Data().SetLanguage("de");
    Data().SetDefaultDownloadFolder("/dl");
    Data().SelectVariant("north");
    ASSERT_TRUE(Data().ParseUpdateDescription(Answer(Online(1, "n.7z"))));
    Data().SelectVariant("south");
    ASSERT_TRUE(Data().ParseUpdateDescription(Answer(Online(2, "s.7z"))));
    Data().SetSelectedVariants({"north", "south"});
    Data().SetStep(Step::Download);  // every step the worker sets has a sentence

    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    auto check = [&failures](bool ok) {
        if (!ok) failures.fetch_add(1);
    };

    std::thread worker([&] {
        for (int i = 0; i < 3000; ++i) {
            Data().SelectVariant(i % 2 == 0 ? "north" : "south");
            Data().SetWorkingVariant(i % 2 == 0 ? "north" : "south");
            Data().SetVariantDownloadedSize(i % 2 == 0 ? "north" : "south", static_cast<std::uint64_t>(i));
            Data().SetSpeed(i);
            Data().SetRemainingSeconds(i);
            Data().SetExtractCompleted(static_cast<std::uint64_t>(i) << 33);
            Data().SetStep(1 + i % 4);
            std::string path;
            Data().GetOfferedFilePath(path);
            check(path == "/dl/n.7z" || path == "/dl/s.7z");
        }
        done = true;
    });

    // The front end: switches the language and reads texts, as a page refresh does.
    std::thread frontEnd([&] {
        for (int i = 0; !done; ++i) {
            Data().SetLanguage(i % 2 == 0 ? "de" : "en");
            std::string text;
            check(Data().GetText(908, text, "*Zurück") && (text == "Zurück" || text == "Back"));
            check(Data().GetText(565, text, "*OK") && text == "OK");
            int step = 0;
            Data().GetStep(step);
            Data().GetStepText(step, text);
            check(!text.empty());
            std::uint64_t downloaded = 0;
            Data().GetSelectedDownloadedSize(downloaded);
            Data().GetVariantDownloadedSize(downloaded);
            std::string working;
            if (Data().GetWorkingVariant(working)) {
                check(working == "north" || working == "south");
                Data().GetVariantDownloadedSize(working, downloaded);
            }
        }
    });

    // A second reader: properties of whichever variant is current, and the progress numbers.
    std::thread reader([&] {
        while (!done) {
            std::string text;
            check(Data().GetProperty("Text", text) && (text == "north text" || text == "south text"));
            std::uint64_t completed = 0;
            Data().GetExtractCompleted(completed);
            check(completed % (1ULL << 33) == 0);
            int level = 0;
            check(Data().GetOfferedLevel(level) && (level == 1 || level == 2));
        }
    });

    worker.join();
    frontEnd.join();
    reader.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace wendra
