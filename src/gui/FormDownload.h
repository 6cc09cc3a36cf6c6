#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "frontend/DownloadRetry.h"
#include "frontend/ProgressStatus.h"
#include "gui/FormPage.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace wendra::frontend {
class CBackgroundCall;
class CFailureReports;
}  // namespace wendra::frontend

namespace wendra::gui {

class CMyProgressCtrl;

// The download page: where the installation goes, the buttons that start, pause, resume and end
// the worker, and its progress. Everything shown is read from the data at each refresh: four times
// a second while the worker runs, and on every update the worker posts. Slow controller calls
// (preparing the selected variants, opening the file manager) run off the window thread.
class CFormDownload : public CFormPage {
    Q_OBJECT
public:
    using Clock = frontend::CProgressStatus::Clock;
    // Answers the folder the user picked starting at `start`, or an empty text when cancelled.
    using FolderChooser =
        std::function<QString(QWidget* parent, const QString& caption, const QString& start)>;

    static constexpr int kRefreshIntervalMs = 250;

    explicit CFormDownload(CWendraView* view, QWidget* parent = nullptr);
    ~CFormDownload() override;

    bool OnFirstShow() override;
    bool OnShow() override;
    void UpdateTexts() override;
    void UpdateControls() override;
    bool GetTitle(std::string& title) override;

    // Reads the progress from the data into the labels and bars.
    void UpdateProgress();

    // The failure reports the window hears: the status text puts them into words, and a download
    // that failed on the way is tried again as the console does (growing pause, announced).
    void SetFailureReports(frontend::CFailureReports* reports) { reports_ = reports; }
    bool IsRetryPending() const { return retryTimer_.isActive(); }

    // For tests: the elapsed clock, the folder dialog and how long an announced pause really waits.
    void SetClock(std::function<Clock::time_point()> now) { now_ = std::move(now); }
    void SetRetryWait(std::function<std::chrono::milliseconds(std::chrono::seconds)> wait) {
        retryWait_ = std::move(wait);
    }
    void SetFolderChooser(FolderChooser chooser) { chooseFolder_ = std::move(chooser); }

    // True while a slow controller call runs off the window thread.
    bool IsBusy() const;
    bool IsRefreshTimerActive() const { return refreshTimer_.isActive(); }

    QLineEdit* FolderEdit() const { return folderEdit_; }
    QToolButton* ChooseFolderButton() const { return chooseButton_; }
    QPushButton* MainButton() const { return mainButton_; }
    QPushButton* BackButton() const { return backButton_; }
    QPushButton* ExitButton() const { return exitButton_; }
    CMyProgressCtrl* StepBar() const { return stepBar_; }
    CMyProgressCtrl* TotalBar() const { return totalBar_; }
    QLabel* VariantLabel() const { return variantLabel_; }
    QLabel* StepLabel() const { return stepLabel_; }
    QLabel* TimeLabel() const { return timeLabel_; }
    QLabel* SizeLabel() const { return sizeLabel_; }
    QLabel* SpeedLabel() const { return speedLabel_; }
    QLabel* TotalLabel() const { return totalLabel_; }
    QLabel* StatusLabel() const { return statusLabel_; }

public slots:
    void OnMainButton();
    void OnBack();
    void OnChooseFolder();
    void OnExit();

private slots:
    // On the window thread, after a call that RunInBackground started has returned.
    void OnBackgroundReturned();
    // The pause after a failed download is over: the download resumes from what is on disk.
    void OnRetry();

private:
    void BuildControls();
    void ReadColours();
    // After the selected variants were prepared: is there anything to download?
    void CheckDownload();
    // After a failed download: waits and tries again when the failure was transient and tries are left.
    void RetryAfterFailure();
    // The status text for the last notified line: a failure report in words.
    std::string StatusText(const std::string& line);
    // Runs `call` off the window thread; `then` gets its result back on the window thread.
    void RunInBackground(std::function<int(IApplicationControlForView&)> call, std::function<void(int)> then);

    QLabel* folderCaption_ = nullptr;
    QLineEdit* folderEdit_ = nullptr;
    QToolButton* chooseButton_ = nullptr;
    QLabel* versionLabel_ = nullptr;
    QLabel* variantLabel_ = nullptr;
    QLabel* stepLabel_ = nullptr;
    QLabel* timeLabel_ = nullptr;
    CMyProgressCtrl* stepBar_ = nullptr;
    QLabel* sizeLabel_ = nullptr;
    QLabel* speedLabel_ = nullptr;
    CMyProgressCtrl* totalBar_ = nullptr;
    QLabel* totalLabel_ = nullptr;
    QGroupBox* statusBox_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QPushButton* mainButton_ = nullptr;
    QPushButton* backButton_ = nullptr;
    QPushButton* exitButton_ = nullptr;

    QTimer refreshTimer_;
    QTimer retryTimer_;
    frontend::CFailureReports* reports_ = nullptr;  // not owned
    frontend::CDownloadRetry retry_;
    std::function<std::chrono::milliseconds(std::chrono::seconds)> retryWait_;
    std::string shownFolder_;  // the data's folder as the field last took it
    std::string retryAnnouncement_;
    std::string failureWords_;  // of the failure the announced attempt follows
    std::string statusLine_;    // the last line put into words, and its words
    std::string statusWords_;
    frontend::CProgressStatus status_;
    std::function<Clock::time_point()> now_;
    FolderChooser chooseFolder_;
    std::unique_ptr<frontend::CBackgroundCall> background_;
    std::function<void(int)> backgroundThen_;  // window thread only
    bool marquee_ = false;
    bool noDownloads_ = false;
    bool backAllowed_ = false;  // configured
    bool backShown_ = false;
};

}  // namespace wendra::gui
