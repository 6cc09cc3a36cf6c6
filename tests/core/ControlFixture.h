#pragma once

// A controller wired as the application wires it: a data object over a test configuration, the
// real view facade with a recording front end, the error and notification recorders.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/Recorders.h"
#include "config/ConfigFixture.h"
#include "core/DataFixture.h"
#include "core/WendraControl.h"
#include "core/WendraData.h"
#include "core/WendraView.h"
#include "pipeline/ThreadWork.h"
#include "pipeline/WorkerTestKit.h"
#include "support/RecordingFrontEnd.h"
#include "support/TempDir.h"

namespace wendra::test {

class ControlFixture : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(dl_); }
    void TearDown() override {
        // The worker uses the data and the view: it ends before they do.
        if (control_) control_->StopWorker();
        control_.reset();
    }

    // A fresh data object over a configuration whose root holds `inner`, the language (none when
    // empty) and the download folder set, and a controller wired to it and to the view.
    // `worker` replaces the real one where a test needs a worker that misbehaves.
    void Load(const std::string& inner, const std::string& language = "en",
              std::unique_ptr<IWorker> worker = nullptr) {
        if (control_) control_->StopWorker();
        control_.reset();
        data_ = std::make_unique<CWendraData>();
        data_->SetConfigurationFile(WriteSealedConfiguration(dir_, ConfigurationXml(inner)));
        ASSERT_TRUE(data_->InitializeProvider());
        if (!language.empty()) data_->SetLanguage(language);
        data_->SetDefaultDownloadFolder(dl_.string());
        control_ =
            std::make_unique<CWendraControl>(worker ? std::move(worker) : std::make_unique<CThreadWork>());
        control_->SetView(&view_);
        control_->SetData(data_.get());
        data_->SetControl(control_.get());
        view_.SetControl(control_.get());
        view_.SetData(data_.get());
        view_.SetFrontEnd(&frontEnd_);
    }

    // Parses an update-description answer into a variant ("" is the default variant), selected
    // first as the controller selects it before loading descriptions.
    void Describe(const std::string& variant, const std::string& updates) {
        data_->SelectVariant(variant);
        ASSERT_TRUE(data_->ParseUpdateDescription(Answer(updates)));
    }

    CWendraData& Data() { return *data_; }
    CWendraControl& Control() { return *control_; }

    static bool WaitFor(const std::function<bool()>& condition,
                        std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    TempDir dir_{"wendra-control"};
    std::filesystem::path dl_ = dir_ / "downloads";
    RecordedErrors errors_;
    RecordedNotifications log_;
    RecordingFrontEnd frontEnd_;
    CWendraView view_;
    std::unique_ptr<CWendraData> data_;
    std::unique_ptr<CWendraControl> control_;
};

}  // namespace wendra::test
