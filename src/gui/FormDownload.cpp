/*
 * Builds the download page and keeps it in step with the application data: the state and step pick
 * the main button's action (download, pause, resume or open the folder) and which controls are
 * enabled. The refresh timer drives UpdateControls, which calls UpdateProgress; that fills the
 * bars and labels from CProgressStatus, puts the last notified line into words through StatusText,
 * and in the Failed state hands over to RetryAfterFailure, whose single-shot timer later calls
 * OnRetry. Slow controller calls go through RunInBackground and return on the window thread
 * through the queued OnBackgroundReturned, and IsBusy blocks other controller calls meanwhile. The
 * retry counter, the progress clocks and the cached status words live in members that these paths
 * share.
 */
#include "gui/FormDownload.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <filesystem>

#include "base/ErrorCodes.h"
#include "base/ErrorHandlerSlot.h"
#include "base/LogLevel.h"
#include "base/NotificationHandler.h"
#include "config/ConfigKeys.h"
#include "core/IApplicationControlForView.h"
#include "core/IApplicationDataForView.h"
#include "core/WendraView.h"
#include "core/WorkflowStates.h"
#include "frontend/BackgroundCall.h"
#include "frontend/ColourText.h"
#include "frontend/ErrorContextReader.h"
#include "frontend/ErrorWords.h"
#include "frontend/FailureReports.h"
#include "gui/MyProgressCtrl.h"
#include "gui/WindowResources.h"
#include "util/SafeFormat.h"

// Used only by OnBack, to report a back press that no main frame hears.
extern wendra::CErrorHandlerSlot theErrorHandler;

namespace wendra::gui {
namespace {

// Pixels kept free at the trailing end of the caption row.
constexpr int kCornerButtonRoom = 26;

// The configured value keeps red in the low byte, then green, then blue: 0x204080 gives red 0x80,
// green 0x40, blue 0x20.
QColor ToQColor(RgbColour colour) {
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

// The configured colour, or `fallback` when the value is missing or empty.
// `fallback` is 0xRRGGBB.
QColor ConfiguredColour(IApplicationDataForView* data, std::string_view key, std::uint32_t fallback) {
    std::string text;
    // Unlike a configured value, the fallback goes through QRgb, so it is read as 0xRRGGBB.
    if (data == nullptr || !data->GetProperty(key, text) || text.empty()) return QColor(QRgb(fallback));
    return ToQColor(frontend::ParseColor(text));
}

// The four-iterator std::equal also compares lengths, so "prod" matches "PROD" but "PRODX" does
// not.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
    });
}

QLabel* NewLabel(QWidget* parent, Qt::Alignment alignment = Qt::AlignLeading | Qt::AlignVCenter) {
    auto* label = new QLabel(parent);
    label->setAlignment(alignment);
    return label;
}

}  // namespace

CFormDownload::CFormDownload(CWendraView* view, QWidget* parent)
    : CFormPage(view, parent), now_([] { return Clock::now(); }) {
    InitWindowResources();
    chooseFolder_ = [](QWidget* owner, const QString& caption, const QString& start) {
        // Only an existing folder can be picked.
        return QFileDialog::getExistingDirectory(owner, caption, start, QFileDialog::ShowDirsOnly);
    };
    BuildControls();
    refreshTimer_.setInterval(kRefreshIntervalMs);
    connect(&refreshTimer_, &QTimer::timeout, this, &CFormDownload::UpdateControls);
    retryTimer_.setSingleShot(true);
    // By default an announced pause is waited in full, so 5 s becomes 5000 ms.
    retryWait_ = [](std::chrono::seconds pause) { return std::chrono::milliseconds(pause); };
    connect(&retryTimer_, &QTimer::timeout, this, &CFormDownload::OnRetry);
}

// The helper thread is joined before the page's controls go.
CFormDownload::~CFormDownload() = default;

void CFormDownload::BuildControls() {
    folderCaption_ = NewLabel(this);
    folderEdit_ = new QLineEdit(this);
    folderCaption_->setBuddy(folderEdit_);
    chooseButton_ = new QToolButton(this);
    chooseButton_->setIconSize(QSize(16, 16));
    chooseButton_->setMinimumWidth(40);
    versionLabel_ = NewLabel(this, Qt::AlignTrailing | Qt::AlignVCenter);
    QPalette grey = versionLabel_->palette();
    grey.setColor(QPalette::WindowText, QColor(128, 128, 128));
    versionLabel_->setPalette(grey);

    variantLabel_ = NewLabel(this);
    variantLabel_->setWordWrap(true);
    stepLabel_ = NewLabel(this);
    timeLabel_ = NewLabel(this, Qt::AlignTrailing | Qt::AlignVCenter);
    stepBar_ = new CMyProgressCtrl(this);
    sizeLabel_ = NewLabel(this);
    speedLabel_ = NewLabel(this, Qt::AlignTrailing | Qt::AlignVCenter);
    totalBar_ = new CMyProgressCtrl(this);
    totalBar_->hide();
    totalLabel_ = NewLabel(this);
    totalLabel_->hide();
    // Both bars get the same height so that showing or hiding the total bar never changes its row.
    for (CMyProgressCtrl* bar : {stepBar_, totalBar_})
        bar->setFixedHeight(22);
    // The second bar comes and goes with the step: its place stays, so the buttons never move
    // under the user's pointer.
    for (QWidget* widget : std::initializer_list<QWidget*>{totalBar_, totalLabel_}) {
        QSizePolicy policy = widget->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        widget->setSizePolicy(policy);
    }

    statusBox_ = new QGroupBox(this);
    statusLabel_ = NewLabel(statusBox_, Qt::AlignLeading | Qt::AlignTop);
    statusLabel_->setWordWrap(true);
    // Room for three lines, so a short status and a long failure text take the same space.
    statusLabel_->setMinimumHeight(statusLabel_->fontMetrics().lineSpacing() * 3);
    statusLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* statusLayout = new QVBoxLayout(statusBox_);
    statusLayout->addWidget(statusLabel_);

    mainButton_ = new QPushButton(this);
    backButton_ = new QPushButton(this);
    exitButton_ = new QPushButton(this);
    // Enter in the folder field triggers the main button.
    SetDefaultButton(mainButton_);

    // The arrangement of the page in rows; a long translation makes a row taller or a button wider,
    // never cuts the text. Layouts mirror themselves in a right-to-left language.
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(10, 10, 10, 10);
    page->setSpacing(4);

    auto* captionRow = new QHBoxLayout;
    captionRow->addWidget(folderCaption_, 1);
    captionRow->addWidget(versionLabel_);
    // Room at the top corner for the main frame's "?" button.
    captionRow->addSpacing(kCornerButtonRoom);
    page->addLayout(captionRow);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folderEdit_, 1);
    folderRow->addWidget(chooseButton_);
    page->addLayout(folderRow);
    page->addSpacing(30);

    page->addWidget(variantLabel_);
    auto* stepRow = new QHBoxLayout;
    stepRow->addWidget(stepLabel_, 1);
    stepRow->addWidget(timeLabel_, 1);
    page->addLayout(stepRow);
    page->addWidget(stepBar_);
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(sizeLabel_, 1);
    sizeRow->addWidget(speedLabel_, 1);
    page->addLayout(sizeRow);
    page->addWidget(totalBar_);
    page->addWidget(totalLabel_);
    page->addSpacing(6);
    page->addWidget(statusBox_);
    page->addSpacing(10);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(mainButton_, 1);
    buttonRow->addWidget(backButton_, 1);
    buttonRow->addWidget(exitButton_, 1);
    page->addLayout(buttonRow);
    page->addStretch(1);

    setTabOrder(folderEdit_, chooseButton_);
    setTabOrder(chooseButton_, mainButton_);
    setTabOrder(mainButton_, backButton_);
    setTabOrder(backButton_, exitButton_);

    connect(mainButton_, &QPushButton::clicked, this, &CFormDownload::OnMainButton);
    connect(backButton_, &QPushButton::clicked, this, &CFormDownload::OnBack);
    connect(chooseButton_, &QToolButton::clicked, this, &CFormDownload::OnChooseFolder);
    connect(exitButton_, &QPushButton::clicked, this, &CFormDownload::OnExit);
}

void CFormDownload::ReadColours() {
    IApplicationDataForView* data = Data();
    using namespace ConfigKeys;
    const QColor background =
        ConfiguredColour(data, kProgressBarColorBackground, kProgressBarColorBackgroundDefault);
    const QColor frame = ConfiguredColour(data, kProgressBarColorFrame, kProgressBarColorFrameDefault);
    const QColor bar = ConfiguredColour(data, kProgressBarColorBar, kProgressBarColorBarDefault);
    const QColor gradient =
        ConfiguredColour(data, kProgressBarColorGradient, kProgressBarColorGradientDefault);
    // The range 0 to 100 matches the percentages that UpdateProgress passes in.
    for (CMyProgressCtrl* control : {stepBar_, totalBar_}) {
        control->setRange(0, 100);
        control->SetBackgroundColour(background);
        control->SetFrameColour(frame);
        control->SetBarColour(bar);
        control->SetGradientColour(gradient);
        control->SetOwnDrawing(true);
    }
}

bool CFormDownload::OnFirstShow() {
    chooseButton_->setIcon(QIcon(QStringLiteral(":/icons/folder.svg")));
    ReadColours();
    bool back = false;
    if (IApplicationDataForView* data = Data())
        if (!data->GetBoolProperty(ConfigKeys::kDownloadBackButtonVisible, back)) back = false;
    backAllowed_ = back;
    std::string version;
    if (Data() != nullptr && Data()->GetFileVersion(version)) SetTextIfChanged(versionLabel_, version);
    // Opens the status box with a ready line before any progress exists.
    theNotificationHandler.Notify(Text(1154, "*Bereit"), LogLevel::Step);
    UpdateProgress();
    return true;
}

bool CFormDownload::OnShow() {
    IApplicationDataForView* data = Data();
    // Going back only makes sense when there was a choice of variants, so the button needs both
    // the setting and several variants.
    backShown_ = backAllowed_ && data != nullptr && data->HasSeveralVariants();
    backButton_->setVisible(backShown_);
    // Without a controller, CheckDownload is never reached and the main button keeps whatever
    // UpdateControls gives it.
    if (Control() == nullptr) return true;
    // The descriptions may come from a server: the window stays responsive meanwhile.
    RunInBackground(
        [](IApplicationControlForView& control) { return control.PrepareSelectedVariants() ? 1 : 0; },
        [this](int) { CheckDownload(); });
    return true;
}

void CFormDownload::CheckDownload() {
    IApplicationControlForView* control = Control();
    if (control == nullptr) return;
    if (control->HasDownload()) {
        noDownloads_ = false;
        int level = 0;
        if (Data() != nullptr && Data()->GetOfferedLevel(level))
            theNotificationHandler.Notify(SafeFormat(Text(14538, "* Update mit Stand %d verfügbar."), level),
                                          LogLevel::Step);
        Refresh();
        return;
    }
    const std::string nothing = Text(14532, "* Keine Downloads verfügbar");
    theNotificationHandler.Notify(nothing, LogLevel::Warning);
    // UpdateControls reads this flag to keep the main button off in the Finished state.
    noDownloads_ = true;
    Refresh();
    // The status text and the disabled button are set after Refresh.
    SetTextIfChanged(statusLabel_, nothing);
    mainButton_->setEnabled(false);
}

void CFormDownload::UpdateTexts() {
    SetTextIfChanged(folderCaption_, Text(13880, "*Downloadordner"));
    SetTextIfChanged(statusBox_, Text(443, "*Status"));
    const QString chooseName = QString::fromStdString(Text(6623, "*Verzeichnis wählen"));
    if (chooseButton_->accessibleName() != chooseName) {
        chooseButton_->setAccessibleName(chooseName);
        chooseButton_->setToolTip(chooseName);
    }
    totalBar_->setAccessibleName(QString::fromStdString(Text(14813, "*Gesamtgröße")));

    IApplicationDataForView* data = Data();
    int step = Step::SelectFolder;
    // If the data has no step, the name shown is that of SelectFolder.
    if (data != nullptr) data->GetStep(step);
    std::string stepName;
    if (CWendraView* view = GetView()) view->GetStepName(step, stepName);
    SetTextIfChanged(stepLabel_, stepName);
    stepBar_->setAccessibleName(QString::fromStdString(stepName));

    const int state = data != nullptr ? data->GetState() : State::Idle;
    switch (state) {
        case State::Running:
            SetTextIfChanged(mainButton_, Text(14544, "*Unterbrechen"));
            break;
        case State::Paused:
            SetTextIfChanged(mainButton_, Text(6852, "*Fortsetzen"));
            break;
        case State::Finished:
            SetTextIfChanged(mainButton_, Text(14543, "*Ordner öffnen"));
            break;
        default:
            SetTextIfChanged(mainButton_, Text(12667, "*Download"));
            break;
    }
    SetTextIfChanged(backButton_, Text(908, "*Zurück"));
    // Before a run starts and after it has finished, the third button ends the program; in any
    // other state it cancels.
    const bool endsProgram = state == State::Idle || state == State::Finished;
    SetTextIfChanged(exitButton_, endsProgram ? Text(14535, "*Programm beenden") : Text(355, "*Abbrechen"));
}

void CFormDownload::UpdateControls() {
    IApplicationDataForView* data = Data();
    std::string folder;
    if (data != nullptr) data->GetDownloadFolder(folder);
    // Only a change of the data's folder reaches the field: what the user typed or chose there
    // stays until the download starts, whatever refreshes the page meanwhile.
    if (folder != shownFolder_) {
        shownFolder_ = folder;
        SetTextIfChanged(folderEdit_, folder);
    }

    const int state = data != nullptr ? data->GetState() : State::Idle;
    int step = Step::SelectFolder;
    if (data != nullptr) data->GetStep(step);
    bool main = true;
    bool back = false;
    bool folderOpen = false;
    // Per state: Idle allows download, back and folder editing; Paused allows back only during the
    // Download step; Finished allows the main button unless there was nothing to download; Failed
    // reopens the folder; Running and any other state leave only the main button on.
    switch (state) {
        case State::Idle:
            back = true;
            folderOpen = true;
            break;
        case State::Paused:
            back = step == Step::Download;
            break;
        case State::Finished:
            main = !noDownloads_;
            break;
        case State::Failed:
            folderOpen = true;
            break;
        default:
            break;
    }
    // While a slow call runs off the window thread, no other call may reach the controller.
    const bool busy = IsBusy();
    // A running background call disables the three buttons but not the folder field.
    mainButton_->setEnabled(main && !busy);
    backButton_->setEnabled(back && !busy);
    folderEdit_->setEnabled(folderOpen);
    chooseButton_->setEnabled(folderOpen);
    exitButton_->setEnabled(!busy);
    UpdateProgress();
}

void CFormDownload::UpdateProgress() {
    IApplicationDataForView* data = Data();
    CWendraView* view = GetView();
    if (data == nullptr || view == nullptr) return;
    // Each read uses the injected clock, so tests can control the elapsed time and speed.
    const frontend::CProgressValues values = status_.Read(*data, *view, now_());

    // A run started again after a failure shows the fault until the worker takes up its step.
    if ((values.step == Step::Done || values.step == Step::Faulted) && data->GetState() != State::Running) {
        UpdateTexts();
        refreshTimer_.stop();
    }
    // Runs on every refresh in the Failed state; RetryAfterFailure itself makes sure only one
    // attempt is pending.
    if (data->GetState() == State::Failed) RetryAfterFailure();

    // A negative percentage means the progress is unknown: the bar switches to a marquee, and the
    // switch is made only when marquee_ changes.
    if (values.percent < 0) {
        if (!marquee_) {
            marquee_ = true;
            stepBar_->SetMarquee(true);
        }
        stepBar_->setValue(0);
    } else {
        if (marquee_) {
            marquee_ = false;
            stepBar_->SetMarquee(false);
        }
        stepBar_->setValue(values.percent);
    }

    // A negative total hides the bar and its label; their space stays because of the size policy
    // set in BuildControls.
    const bool totalWanted = values.totalPercent >= 0;
    if (totalWanted) totalBar_->setValue(values.totalPercent);
    totalBar_->setVisible(totalWanted);
    totalLabel_->setVisible(totalWanted);
    SetTextIfChanged(totalLabel_, FiguresLeftToRight(values.total));

    // A wrapped label aligns by its text's own direction; a Latin variant name follows the page's.
    const Qt::Alignment variantAlignment =
        Qt::AlignVCenter | Qt::AlignAbsolute | (isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft);
    if (variantLabel_->alignment() != variantAlignment) variantLabel_->setAlignment(variantAlignment);
    SetTextIfChanged(variantLabel_, values.variant);
    SetTextIfChanged(speedLabel_, FiguresLeftToRight(values.speed));
    SetTextIfChanged(sizeLabel_, FiguresLeftToRight(values.size));
    SetTextIfChanged(timeLabel_, FiguresLeftToRight(values.time));
    SetTextIfChanged(stepLabel_, values.stepName);
    if (stepBar_->accessibleName() != QString::fromStdString(values.stepName))
        stepBar_->setAccessibleName(QString::fromStdString(values.stepName));
    // The status box shows the worded form of the last line the notification collector holds.
    SetTextIfChanged(statusLabel_, StatusText(view->GetNotificationCollector().GetLastLine()));
}

std::string CFormDownload::StatusText(const std::string& line) {
    // While an attempt is pending, its announcement is shown under the failure that caused it, so
    // the reason stays visible during the wait.
    if (!retryAnnouncement_.empty() && line == retryAnnouncement_)
        return failureWords_.empty() ? line : failureWords_ + "\n" + line;
    // The result for the last line is cached, so FindLine and Describe run only when the line
    // changes and not on every timer tick.
    if (line == statusLine_) return statusWords_;
    statusLine_ = line;
    statusWords_ = line;
    IApplicationDataForView* data = Data();
    if (reports_ != nullptr && data != nullptr) {
        // Only a line that matches a failure report is turned into error words, using the report's
        // code, its detail and the context the data gives for that code; any other line is shown
        // as it is.
        if (const std::optional<frontend::CFailureReports::Report> report = reports_->FindLine(line)) {
            statusWords_ = frontend::CErrorWords::Describe(
                report->code, report->detail, frontend::CErrorContextReader::Read(*data, report->code), line);
        }
    }
    return statusWords_;
}

void CFormDownload::RetryAfterFailure() {
    // An active retry timer means an attempt is already pending, so repeated refreshes in the
    // Failed state never stack attempts.
    if (reports_ == nullptr || retryTimer_.isActive()) return;
    const std::optional<frontend::CFailureReports::Report> failure = reports_->TakeDownloadFailure();
    if (!failure || !failure->detail) return;
    int result = 0;
    std::string text;
    // A failure whose detail cannot be parsed into a result and a text is not retried.
    if (!frontend::CDownloadRetry::ParseFailure(*failure->detail, result, text)) return;
    // No pause means the failure is not worth another try or no tries are left, and the page stays
    // in Failed.
    const std::optional<std::chrono::seconds> pause = retry_.Next(result, text);
    if (!pause) return;
    // The failure's words are taken before the announcement is notified; once the announcement
    // becomes the last line, StatusText shows both together.
    failureWords_ = StatusText(failure->line);
    retryAnnouncement_ = retry_.Announcement(*pause);
    theNotificationHandler.Notify(retryAnnouncement_, LogLevel::Step);
    retryTimer_.start(retryWait_(*pause));
}

void CFormDownload::OnRetry() {
    IApplicationDataForView* data = Data();
    IApplicationControlForView* control = Control();
    // The attempt is dropped if the state has left Failed in the meantime or a background call is
    // running.
    if (data == nullptr || control == nullptr || data->GetState() != State::Failed || IsBusy()) return;
    int step = Step::SelectFolder;
    std::string text;
    // The attempt resumes the download: it says so as a start does.
    if (data->GetStep(step) && data->GetStepText(step, text) && !text.empty())
        theNotificationHandler.Notify(text, LogLevel::Step);
    // The refresh timer restarts only when the controller accepts the start.
    if (control->StartDownload()) refreshTimer_.start();
    Refresh();
}

bool CFormDownload::GetTitle(std::string& title) {
    IApplicationDataForView* data = Data();
    if (data == nullptr) return false;
    std::string name;
    data->GetApplicationName(name);
    std::string environment;
    data->GetEnvironment(environment);
    // Any non-empty environment other than PROD, in any letter case, is added to the name: with
    // name "Setup", environment "test" and level 42, the title reads "Setup test - " followed by
    // the translated update word and 42. Level 0 leaves the name alone.
    if (!environment.empty() && !EqualsIgnoringCase(environment, "PROD")) name += " " + environment;
    int level = 0;
    data->GetOfferedLevel(level);
    title = level != 0 ? SafeFormat("%s - %s %d", name, Text(118, "*Update"), level) : name;
    return true;
}

bool CFormDownload::IsBusy() const {
    // False before the first background call is created and after its thread has finished.
    return background_ != nullptr && background_->IsRunning();
}

void CFormDownload::RunInBackground(std::function<int(IApplicationControlForView&)> call,
                                    std::function<void(int)> then) {
    IApplicationControlForView* control = Control();
    // A refused call is dropped without a word, and `then` is never called.
    if (control == nullptr || IsBusy()) return;
    // The helper is created at the first call and reused for every later one.
    if (background_ == nullptr) background_ = std::make_unique<frontend::CBackgroundCall>(*control);
    // `then` is stored before Start so that it is already in place when the queued return arrives.
    backgroundThen_ = std::move(then);
    // On the helper thread: only the hand-over. The page outlives the call (its destructor joins
    // it), and Qt drops the queued call of a page that is gone by then. By name, so that the queued
    // call is made and read inside Qt alone.
    const bool started = background_->Start(std::move(call), [this](int) {
        QMetaObject::invokeMethod(this, "OnBackgroundReturned", Qt::QueuedConnection);
    });
    // IsBusy is now true, so this disables the buttons for as long as the call runs.
    if (started) UpdateControls();
}

void CFormDownload::OnBackgroundReturned() {
    if (background_ == nullptr) return;
    // A call that produced no result is passed to `then` as 0.
    const std::optional<int> result = background_->Join();
    // The buttons are enabled again before `then` runs, so `then` sees the page ready for input.
    UpdateControls();
    // `then` is moved out first, so it can start another background call and store its own
    // follow-up.
    if (std::function<void(int)> then = std::move(backgroundThen_)) then(result.value_or(0));
}

void CFormDownload::OnMainButton() {
    IApplicationDataForView* data = Data();
    IApplicationControlForView* control = Control();
    if (data == nullptr || control == nullptr || IsBusy()) return;
    const int state = data->GetState();
    switch (state) {
        case State::Idle:
        case State::Paused:
        case State::Failed: {
            // The user's own start: a pending attempt is dropped and the tries count afresh.
            retryTimer_.stop();
            retry_ = frontend::CDownloadRetry();
            if (state == State::Idle) {
                // Only a new run takes the folder from the field; resuming from Paused or Failed
                // keeps the folder already set.
                if (!data->SetDownloadFolder(folderEdit_->text().toStdString())) {
                    // Refused: the field shows the folder that still counts.
                    SetTextIfChanged(folderEdit_, shownFolder_);
                    break;
                }
                // A new run starts its clocks afresh.
                status_ = frontend::CProgressStatus();
            }
            // A start or resume announces its step; resuming after a failure does not.
            if (state != State::Failed) {
                int step = Step::SelectFolder;
                std::string text;
                if (data->GetStep(step) && data->GetStepText(step, text) && !text.empty())
                    theNotificationHandler.Notify(text, LogLevel::Step);
            }
            if (control->StartDownload()) refreshTimer_.start();
            break;
        }
        case State::Running:
            // The refresh timer stops only when the controller accepts the pause.
            if (control->PauseDownload()) {
                refreshTimer_.stop();
                int level = 0;
                if (data->GetOfferedLevel(level))
                    theNotificationHandler.Notify(
                        SafeFormat(Text(14526, "*Download der Installation mit Update %d unterbrochen"),
                                   level),
                        LogLevel::Step);
            }
            break;
        case State::Finished:
            // The file manager may take its time to start.
            RunInBackground([](IApplicationControlForView& c) { return c.OpenInstallFolder() ? 1 : 0; }, {});
            break;
        default:
            break;
    }
    // Runs in every case, including a refused folder.
    Refresh();
}

void CFormDownload::OnBack() {
    // No connection to the signal means no main frame handles page switches, so an error is
    // reported instead.
    if (!isSignalConnected(QMetaMethod::fromSignal(&CFormPage::SwitchPageRequested))) {
        theErrorHandler->Error(ErrorCode::kNoMainFrame);
        return;
    }
    emit SwitchPageRequested(true);
}

void CFormDownload::OnChooseFolder() {
    // The dialog's caption is the button's accessible name, which UpdateTexts sets to the
    // translated text, and it opens at the folder currently in the field.
    const QString chosen = chooseFolder_(this, chooseButton_->accessibleName(), folderEdit_->text());
    if (chosen.isEmpty()) return;
    std::error_code error;
    // The error_code overload does not throw, so a path that cannot be checked is ignored just
    // like one that is not a folder.
    if (!std::filesystem::is_directory(std::filesystem::path(chosen.toStdString()), error)) return;
    // The folder is taken only when the download starts.
    folderEdit_->setText(chosen);
}

void CFormDownload::OnExit() {
    IApplicationControlForView* control = Control();
    // Ignored while a background call runs, so the controller never gets an exit in the middle of
    // another call.
    if (control == nullptr || IsBusy()) return;
    control->Exit();
}

}  // namespace wendra::gui
