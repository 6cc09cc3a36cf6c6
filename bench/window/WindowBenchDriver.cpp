// The window through one whole installation, offscreen, driven as a person would drive it: the
// window is assembled by the program's own start-up (CWindowApp), and the driver, on the window
// thread, presses the pages' buttons once they are ready and answers message boxes as wendra-cli's
// --yes would. bench_install runs it as a process of its own, so that its peak memory is the
// window's.
//
//   window-bench-driver --variant NAME --folder DIR [--timeout SECONDS] [WENDRA'S OPTIONS...]
//
// Standard output: one line per step and variant, as wendra-cli prints them, then
//   refresh: slowest A ms over N (after an update B ms, periodic C ms)
// and one line "window thread: ..." each for the visible page's refresh after a report of the
// worker, the download page's own refresh timer, painting and other timers (the marquee), with the
// time they took in all: everything while the worker runs. Exit code: the window's, or 2 when the run did not
// end as a finished installation.
#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "core/IApplicationDataForView.h"
#include "core/WendraView.h"
#include "core/WorkflowStates.h"
#include "frontend/ProgressStatus.h"
#include "frontend/VariantChoice.h"
#include "gui/FormAccess.h"
#include "gui/FormDownload.h"
#include "gui/FormVariants.h"
#include "gui/MainFrame.h"
#include "gui/QtViewFrontEnd.h"
#include "gui/WindowApp.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace wendra;
using namespace wendra::gui;

// The slowest and the count of one kind of event handled on the window thread.
struct Slowest {
    double ms = 0;
    double totalMs = 0;
    long count = 0;

    void Add(double taken) {
        ms = std::max(ms, taken);
        totalMs += taken;
        ++count;
    }
};

// Times each event the window thread handles at the outermost level (a paint handled inside an
// update counts to the update) while `measuring` is on, and calls `afterQueuedCall` after each
// queued call at the outermost level: that is how the worker's reports and the helper threads'
// results reach the window, so the driver sees each state as soon as the window does.
class CTimedApplication : public QApplication {
public:
    CTimedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

    bool notify(QObject* receiver, QEvent* event) override {
        // Only the window thread's own events; Qt may run helper threads of its own.
        if (depth_ > 0 || QThread::currentThread() != thread()) return QApplication::notify(receiver, event);
        const QEvent::Type type = event->type();
        // Read before the call: what a timer calls may stop it or delete its owner.
        const auto* timer = type == QEvent::Timer ? qobject_cast<QTimer*>(receiver) : nullptr;
        const bool periodic = timer != nullptr && timer->interval() == CFormDownload::kRefreshIntervalMs;
        const bool other = timer != nullptr && !periodic && timer != ignored;
        const bool update = type == QEvent::MetaCall && qobject_cast<CQtViewFrontEnd*>(receiver) != nullptr;
        const auto start = Clock::now();
        const bool handled = Forward(receiver, event);
        const double taken = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (measuring) {
            if (update)
                updates.Add(taken);
            else if (periodic)
                refreshes.Add(taken);
            else if (type == QEvent::UpdateRequest || type == QEvent::Paint)
                paints.Add(taken);
            else if (other)
                otherTimers.Add(taken);
        }
        if (type == QEvent::MetaCall && afterQueuedCall) afterQueuedCall();
        return handled;
    }

    bool measuring = false;
    const QObject* ignored = nullptr;  // the driver's own timer
    std::function<void()> afterQueuedCall;
    Slowest updates;      // the visible page's refresh after a report of the worker
    Slowest refreshes;    // the download page's periodic refresh
    Slowest paints;       // drawing the window
    Slowest otherTimers;  // e.g. the progress bar's marquee

private:
    bool Forward(QObject* receiver, QEvent* event) {
        ++depth_;
        const bool handled = QApplication::notify(receiver, event);
        --depth_;
        return handled;
    }

    int depth_ = 0;
};

class CWindowDriver {
public:
    // Only the message boxes wait for the tick; every other state is seen right after the queued
    // call that brings it.
    static constexpr int kTickMs = 10;

    CWindowDriver(CTimedApplication& app, std::string variant, QString folder, double timeoutSeconds)
        : app_(app),
          variant_(std::move(variant)),
          folder_(std::move(folder)),
          deadline_(Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(timeoutSeconds))) {
        app_.ignored = &timer_;
        app_.afterQueuedCall = [this] { Tick(); };
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        timer_.start(kTickMs);
    }
    ~CWindowDriver() {
        app_.afterQueuedCall = nullptr;
        app_.ignored = nullptr;
    }
    CWindowDriver(const CWindowDriver&) = delete;
    CWindowDriver& operator=(const CWindowDriver&) = delete;

    bool Succeeded() const { return finished_; }

    void Report() const {
        const double slowest = std::max(app_.updates.ms, app_.refreshes.ms);
        std::printf("refresh: slowest %.2f ms over %ld (after an update %.2f ms, periodic %.2f ms)\n",
                    slowest, app_.updates.count + app_.refreshes.count, app_.updates.ms, app_.refreshes.ms);
        const auto line = [](const char* what, const Slowest& kind) {
            std::printf("window thread: %-10s %6ld times, slowest %6.2f ms, in all %7.1f ms\n", what,
                        kind.count, kind.ms, kind.totalMs);
        };
        line("updates", app_.updates);
        line("periodic", app_.refreshes);
        line("paints", app_.paints);
        line("timers", app_.otherTimers);
        std::printf("window thread: cpu %.3f s of the process's %.3f s over %.3f s while the worker ran\n",
                    runThreadCpu_, runProcessCpu_, runWall_);
        std::fflush(stdout);
    }

private:
    // Queued: a click that opens a modal box must not block the tick, which answers the box.
    static void Press(QAbstractButton* button) {
        QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
    }

    static double CpuSeconds(clockid_t clock) {
        timespec ts{};
        ::clock_gettime(clock, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    }

    static CMainFrame* FindFrame() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* frame = qobject_cast<CMainFrame*>(widget); frame != nullptr && frame->isVisible())
                return frame;
        }
        return nullptr;
    }

    void Fail(const std::string& why) {
        if (failed_) return;
        failed_ = true;
        std::fprintf(stderr, "window-bench-driver: %s\n", why.c_str());
        app_.measuring = false;
        timer_.stop();
        QApplication::exit(2);
    }

    // As --yes: the agreeing button.
    static void AnswerBox(QMessageBox& box) {
        std::fprintf(stderr, "window-bench-driver: box: %s\n", box.text().toStdString().c_str());
        for (QMessageBox::StandardButton agree : {QMessageBox::Yes, QMessageBox::Ok, QMessageBox::Retry}) {
            if (QAbstractButton* button = box.button(agree)) {
                button->click();
                return;
            }
        }
        box.reject();
    }

    void Tick() {
        if (failed_ || finished_) return;
        if (Clock::now() > deadline_) return Fail("timed out");
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) return AnswerBox(*box);
        CMainFrame* frame = FindFrame();
        if (frame == nullptr) return;
        CFormPage* page = frame->GetActivePage();
        if (auto* access = qobject_cast<CFormAccess*>(page)) return OnAccess(*access);
        if (auto* variants = qobject_cast<CFormVariants*>(page)) return OnVariants(*variants);
        if (auto* download = qobject_cast<CFormDownload*>(page)) return OnDownload(*download);
    }

    void OnAccess(CFormAccess& page) {
        if (page.IsBusy() || !page.OkButton()->isEnabled()) return;
        if (++logins_ > 1) return Fail("the login was refused");
        Press(page.OkButton());
    }

    void OnVariants(CFormVariants& page) {
        // A press that met a button the page had not enabled yet is lost: the page stays, so press
        // again after a while.
        if (chosen_ && Clock::now() - chosenAt_ > std::chrono::seconds(1)) chosen_ = false;
        if (page.IsBusy() || chosen_) return;
        const std::vector<frontend::CVariantChoice::Offered>& offered = page.GetChoice().GetOffered();
        bool found = false;
        for (std::size_t i = 0; i < offered.size(); ++i) {
            auto* button = qobject_cast<QAbstractButton*>(page.GetRowControl(static_cast<int>(i)));
            const bool wanted = offered[i].name == variant_;
            found = found || wanted;
            if (button != nullptr && button->isEnabled()) button->setChecked(wanted);
        }
        if (!found) return Fail("no variant '" + variant_ + "' on the variants page");
        if (!page.GetOkButton()->isEnabled()) return;
        chosen_ = true;
        chosenAt_ = Clock::now();
        Press(page.GetOkButton());
    }

    void OnDownload(CFormDownload& page) {
        CWendraView* view = page.GetView();
        IApplicationDataForView* data = view != nullptr ? view->GetData() : nullptr;
        if (data == nullptr) return Fail("the download page has no data");
        const int state = data->GetState();
        if (!started_) {
            if (page.IsBusy() || state != State::Idle || !page.MainButton()->isEnabled()) return;
            page.FolderEdit()->setText(folder_);
            started_ = true;
            app_.measuring = true;
            runStart_ = Clock::now();
            runThreadCpu_ = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            runProcessCpu_ = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
            Press(page.MainButton());
            return;
        }
        PrintStep(*data, *view);
        if (state == State::Failed) return Fail("the installation failed");
        if (state != State::Finished) return;
        app_.measuring = false;
        runWall_ = std::chrono::duration<double>(Clock::now() - runStart_).count();
        runThreadCpu_ = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - runThreadCpu_;
        runProcessCpu_ = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - runProcessCpu_;
        finished_ = true;
        timer_.stop();
        Press(page.ExitButton());
    }

    // One line per step and variant, as wendra-cli prints them without a terminal.
    void PrintStep(IApplicationDataForView& data, CWendraView& view) {
        const frontend::CProgressValues values =
            status_.Read(data, view, frontend::CProgressStatus::Clock::now());
        if (values.step == Step::SelectFolder || values.step == Step::Faulted) return;
        if (values.step == shownStep_ && values.variant == shownVariant_) return;
        shownStep_ = values.step;
        shownVariant_ = values.variant;
        std::printf("%s\n", values.Compose().c_str());
        std::fflush(stdout);
    }

    CTimedApplication& app_;
    std::string variant_;
    QString folder_;
    Clock::time_point deadline_;
    QTimer timer_;
    int logins_ = 0;
    bool chosen_ = false;
    Clock::time_point chosenAt_;
    bool started_ = false;
    bool finished_ = false;
    bool failed_ = false;
    Clock::time_point runStart_{};
    double runWall_ = 0;
    double runThreadCpu_ = 0;
    double runProcessCpu_ = 0;
    frontend::CProgressStatus status_;
    int shownStep_ = -1;
    std::string shownVariant_;
};

}  // namespace

int main(int argc, char** argv) {
    std::string variant;
    QString folder;
    double timeout = 1800;
    std::vector<std::string> windowArgs = {"wendra"};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--variant" && i + 1 < argc)
            variant = argv[++i];
        else if (arg == "--folder" && i + 1 < argc)
            folder = QString::fromLocal8Bit(argv[++i]);
        else if (arg == "--timeout" && i + 1 < argc)
            timeout = std::atof(argv[++i]);
        else
            windowArgs.push_back(arg);
    }
    if (variant.empty() || folder.isEmpty()) {
        std::fprintf(stderr,
                     "usage: window-bench-driver --variant NAME --folder DIR [--timeout SECONDS] [wendra's "
                     "options]\n");
        return 2;
    }
    // No display is needed: the window draws into memory, as it would on a screen.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qtArgc = 1;
    CTimedApplication qtApp(qtArgc, argv);
    CWindowDriver driver(qtApp, variant, folder, timeout);
    CWindowApp app(windowArgs, {});
    const int code = app.Run();
    driver.Report();
    if (code != 0) return code;
    return driver.Succeeded() ? 0 : 2;
}
