#include "gui/FormVariants.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/IApplicationControlForView.h"
#include "core/IApplicationDataForView.h"
#include "core/IApplicationViewForControl.h"
#include "core/WendraView.h"
#include "frontend/BackgroundCall.h"

// The resources of a static library are linked only when something refers to them.
static void InitVariantsResources() {
    Q_INIT_RESOURCE(variants);
}

namespace wendra::gui {
namespace {

// Size of the decoration beside the rows.
constexpr QSize kPictureSize(166, 94);
// Buttons are at least this wide, as the other pages' buttons are.
constexpr int kButtonWidth = 150;
// How often the window thread looks for a question of the running fetch.
constexpr int kQuestionIntervalMs = 100;

// Asks for as much height as its rows need, so that the total follows the last row, and scrolls
// when the page has less.
class CRowsArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override {
        const QWidget* content = widget();
        if (content == nullptr) return QScrollArea::sizeHint();
        const int frame = 2 * frameWidth();
        return {content->sizeHint().width() + frame, content->sizeHint().height() + frame};
    }
};

// A button's caption shows '&' as a mnemonic marker unless it is doubled.
QString AsCaption(const QString& text) {
    return QString(text).replace(QLatin1Char('&'), QLatin1String("&&"));
}

}  // namespace

CFormVariants::CFormVariants(CWendraView* view, QWidget* parent) : CFormPage(view, parent) {
    InitVariantsResources();

    heading_ = new QLabel(this);
    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);

    rowsArea_ = new CRowsArea(this);
    rowsArea_->setFrameShape(QFrame::NoFrame);
    rowsArea_->setWidgetResizable(true);
    rowsArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rowsArea_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    rowsWidget_ = new QWidget(rowsArea_);
    rowsLayout_ = new QVBoxLayout(rowsWidget_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    rowsLayout_->addStretch(1);  // the rows stay at the top, one step apart
    rowsArea_->setWidget(rowsWidget_);
    // The rows are drawn on the page's background, not on the scroll area's.
    rowsArea_->viewport()->setAutoFillBackground(false);
    rowsWidget_->setAutoFillBackground(false);
    rowsArea_->viewport()->installEventFilter(this);

    radioGroup_ = new QButtonGroup(this);
    radioGroup_->setExclusive(true);

    busyBar_ = new QProgressBar(this);
    busyBar_->setRange(0, 0);
    busyBar_->setTextVisible(false);
    busyBar_->hide();

    totalLabel_ = new QLabel(this);
    totalLabel_->setMinimumHeight(kRowStep);
    totalLabel_->hide();

    picture_ = new QLabel(this);
    picture_->setPixmap(QIcon(QStringLiteral(":/images/variants.svg")).pixmap(kPictureSize));
    picture_->setFixedSize(kPictureSize);

    noticeBox_ = new QGroupBox(this);
    noticeLabel_ = new QLabel(noticeBox_);
    noticeLabel_->setWordWrap(true);
    noticeLabel_->setTextFormat(Qt::PlainText);
    noticeLabel_->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    auto* noticeLayout = new QVBoxLayout(noticeBox_);
    noticeLayout->addWidget(noticeLabel_);
    noticeBox_->hide();

    okButton_ = new QPushButton(this);
    SetDefaultButton(okButton_);
    backButton_ = new QPushButton(this);
    quitButton_ = new QPushButton(this);
    for (QPushButton* button : {okButton_, backButton_, quitButton_})
        button->setMinimumWidth(kButtonWidth);
    connect(okButton_, &QPushButton::clicked, this, &CFormVariants::OnOk);
    connect(backButton_, &QPushButton::clicked, this, &CFormVariants::OnBack);
    connect(quitButton_, &QPushButton::clicked, this, &CFormVariants::OnQuit);

    questionTimer_ = new QTimer(this);
    questionTimer_->setInterval(kQuestionIntervalMs);
    connect(questionTimer_, &QTimer::timeout, this, [this] {
        if (GetView() != nullptr) GetView()->ServeWorkerQuestion();
    });

    auto* left = new QVBoxLayout;
    left->setSpacing(0);
    left->addWidget(rowsArea_);
    left->addWidget(busyBar_);
    left->addWidget(totalLabel_);
    left->addStretch(1);
    auto* middle = new QHBoxLayout;
    middle->addSpacing(style()->pixelMetric(QStyle::PM_LayoutLeftMargin));
    middle->addLayout(left, 1);
    middle->addWidget(picture_, 0, Qt::AlignTop);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(okButton_);
    buttons->addStretch(1);
    buttons->addWidget(backButton_);
    buttons->addStretch(1);
    buttons->addWidget(quitButton_);
    auto* page = new QVBoxLayout(this);
    page->addWidget(heading_);
    page->addWidget(separator);
    page->addLayout(middle, 1);
    page->addWidget(noticeBox_);
    page->addLayout(buttons);

    setTabOrder(okButton_, backButton_);
    setTabOrder(backButton_, quitButton_);
}

CFormVariants::~CFormVariants() {
    // The fetch uses the controller and posts to this page: it ends first.
    preparation_.reset();
}

QWidget* CFormVariants::GetRowControl(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return nullptr;
    return rows_[static_cast<std::size_t>(row)].control.get();
}

bool CFormVariants::OnFirstShow() {
    IApplicationDataForView* data = Data();
    needed_ = false;
    if (data == nullptr || Control() == nullptr || !data->HasSeveralVariants()) return true;
    title_ = frontend::CVariantChoice::GetTitle(*data);
    StartPreparation();
    return true;
}

bool CFormVariants::OnShow() {
    // While the contents are fetched the page shows that it is busy; it moves on by itself when
    // there turns out to be nothing to choose.
    return busy_ || needed_;
}

bool CFormVariants::GetTitle(std::string& title) {
    IApplicationDataForView* data = Data();
    if (data == nullptr) return false;
    title = busy_ ? title_ : frontend::CVariantChoice::GetTitle(*data);
    return true;
}

void CFormVariants::StartPreparation() {
    preparation_ = std::make_unique<frontend::CBackgroundCall>(*Control());
    SetBusy(true);
    const bool started = preparation_->StartPrepareVariants([this](int) {
        // Helper thread: only hand over to the window thread, by name, so that the queued call is
        // made and read inside Qt alone.
        QMetaObject::invokeMethod(this, "OnPrepared", Qt::QueuedConnection);
    });
    if (!started) OnPrepared();
}

void CFormVariants::OnPrepared() {
    if (preparation_) preparation_->Join();
    needed_ = BuildControls();
    SetBusy(false);
    if (needed_) {
        Refresh();
        FocusFirstControl();
    } else if (isVisible()) {
        emit SwitchPageRequested(false);
    }
}

void CFormVariants::FocusFirstControl() {
    // While the contents were fetched nothing here could take the focus; the keyboard starts at
    // the first choice once they are there, unless the user has moved on meanwhile.
    if (!isVisible()) return;
    const QWidget* focus = QApplication::focusWidget();
    if (focus != nullptr && focus != this && isAncestorOf(focus) && focus->isVisible() && focus->isEnabled())
        return;
    for (const Row& row : rows_) {
        if (row.button != nullptr && row.button->isVisible() && row.button->isEnabled()) {
            row.button->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    okButton_->setFocus(Qt::OtherFocusReason);
}

void CFormVariants::SetBusy(bool busy) {
    busy_ = busy;
    busyBar_->setVisible(busy);
    rowsArea_->setVisible(!busy);
    backButton_->setEnabled(!busy);
    quitButton_->setEnabled(!busy);
    if (busy) {
        okButton_->setEnabled(false);
        setCursor(Qt::BusyCursor);
        questionTimer_->start();
    } else {
        unsetCursor();
        questionTimer_->stop();
    }
}

void CFormVariants::ClearRows() {
    for (Row& row : rows_) {
        if (row.button != nullptr) radioGroup_->removeButton(row.button);
    }
    rows_.clear();  // each control leaves its parent and the layout as it goes
}

bool CFormVariants::BuildControls() {
    ClearRows();
    IApplicationDataForView* data = Data();
    if (data == nullptr || !choice_.Build(*data)) return false;

    const std::vector<frontend::CVariantChoice::Offered>& offered = choice_.GetOffered();
    const bool single = choice_.IsSingleMode();
    QWidget* previous = nullptr;
    for (std::size_t i = 0; i < offered.size(); ++i) {
        const frontend::CVariantChoice::Offered& entry = offered[i];
        Row row;
        row.text = QString::fromStdString(entry.text);
        if (entry.fixed) {
            auto label = std::make_unique<QLabel>(rowsWidget_);
            row.label = label.get();
            row.control = std::move(label);
            row.label->setTextFormat(Qt::PlainText);
            row.label->setText(row.text);
            // In line with the buttons' captions.
            row.label->setIndent(style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                                 style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing));
        } else {
            std::unique_ptr<QAbstractButton> button;
            if (single)
                button = std::make_unique<QRadioButton>(rowsWidget_);
            else
                button = std::make_unique<QCheckBox>(rowsWidget_);
            row.button = button.get();
            row.control = std::move(button);
            row.button->setText(AsCaption(row.text));
            row.button->setAccessibleName(row.text);
            row.button->setChecked(entry.checked);
            if (single && !entry.required)
                radioGroup_->addButton(row.button);
            else
                row.button->setAutoExclusive(false);  // a required one stays chosen
            const int index = static_cast<int>(i);
            connect(row.button, &QAbstractButton::toggled, this,
                    [this, index](bool checked) { OnRowToggled(index, checked); });
            if (entry.visible) {
                if (previous != nullptr) setTabOrder(previous, row.button);
                previous = row.button;
            }
        }
        row.control->setMinimumHeight(kRowStep);
        // A hidden variant still takes its row.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setRetainSizeWhenHidden(true);
        row.control->setSizePolicy(policy);
        row.control->setVisible(entry.visible);
        rowsLayout_->insertWidget(rowsLayout_->count() - 1, row.control.get());
        rows_.push_back(std::move(row));
    }
    // Reading order: the rows, then the buttons below them.
    if (previous != nullptr) setTabOrder(previous, okButton_);
    setTabOrder(okButton_, backButton_);
    setTabOrder(backButton_, quitButton_);
    totalLabel_->show();
    // The area asks for the height of its new rows.
    rowsArea_->updateGeometry();
    FitRowTexts();
    return choice_.IsNeeded();
}

void CFormVariants::OnRowToggled(int row, bool checked) {
    choice_.SetChecked(static_cast<std::size_t>(row), checked);
    Refresh();
}

void CFormVariants::UpdateControls() {
    IApplicationDataForView* data = Data();
    // Without a choice to make nothing is stored: the download takes the default variant.
    if (busy_ || data == nullptr || !needed_) return;
    const std::vector<frontend::CVariantChoice::Offered>& offered = choice_.GetOffered();
    for (std::size_t i = 0; i < rows_.size() && i < offered.size(); ++i) {
        QAbstractButton* button = rows_[i].button;
        if (button == nullptr || button->isChecked() == offered[i].checked) continue;
        const QSignalBlocker blocker(button);
        button->setChecked(offered[i].checked);
    }
    data->SetSelectedVariants(choice_.GetSelection());
    okButton_->setEnabled(!choice_.IsBlocked());
}

void CFormVariants::UpdateTexts() {
    const std::string heading = Text(14780, "*Inhalt");
    SetTextIfChanged(heading_, heading);
    busyBar_->setAccessibleName(QString::fromStdString(heading));
    SetTextIfChanged(okButton_, Text(565, "*OK"));
    SetTextIfChanged(backButton_, Text(908, "*Zurück"));
    SetTextIfChanged(quitButton_, Text(14535, "*Programm beenden"));

    // The fetch switches the data's current variant meanwhile: what depends on it waits.
    IApplicationDataForView* data = Data();
    if (data == nullptr || busy_) return;
    const std::string notice = frontend::CVariantChoice::GetNoticeText(*data, isRightToLeft());
    if (notice.empty()) {
        noticeBox_->hide();
    } else {
        SetTextIfChanged(noticeBox_, frontend::CVariantChoice::GetNoticeCaption(*data));
        SetTextIfChanged(noticeLabel_, notice);
        noticeLabel_->setAccessibleName(noticeLabel_->text());
        noticeBox_->show();
    }
    SetTextIfChanged(totalLabel_, FiguresLeftToRight(frontend::CVariantChoice::GetTotalText(*data)));
}

void CFormVariants::OnOk() {
    if (busy_ || !okButton_->isEnabled()) return;
    IApplicationDataForView* data = Data();
    if (data != nullptr && choice_.NeedsQuestion(data->GetSelectedVariantCount())) {
        if (GetView() == nullptr ||
            GetView()->MessageBox(MessageBoxType::YesNo | MessageBoxType::IconExclamation,
                                  choice_.GetQuestion()) != MessageBoxAnswer::Yes)
            return;
    }
    emit SwitchPageRequested(false);
}

void CFormVariants::OnBack() {
    if (busy_) return;
    emit SwitchPageRequested(true);
}

void CFormVariants::OnQuit() {
    // The controller asks when a download would be lost and closes the window itself.
    if (IApplicationControlForView* control = Control()) control->QueryExit();
}

bool CFormVariants::eventFilter(QObject* watched, QEvent* event) {
    if (watched == rowsArea_->viewport() && event->type() == QEvent::Resize) FitRowTexts();
    return CFormPage::eventFilter(watched, event);
}

void CFormVariants::changeEvent(QEvent* event) {
    CFormPage::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::LayoutDirectionChange)
        FitRowTexts();
}

void CFormVariants::FitRowTexts() {
    const int width = rowsArea_->viewport()->width();
    if (width <= 0) return;
    const int indicator = style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                          style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing) +
                          2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    for (Row& row : rows_) {
        const QFontMetrics metrics = row.control->fontMetrics();
        const QString shown = metrics.elidedText(row.text, Qt::ElideRight, std::max(width - indicator, 1));
        const bool shortened = shown != row.text;
        row.control->setToolTip(shortened ? row.text : QString());
        if (row.button != nullptr) {
            if (row.button->text() != AsCaption(shown)) row.button->setText(AsCaption(shown));
        } else {
            if (row.label->text() != shown) row.label->setText(shown);
            // A label aligns by its text's own direction; the rows follow the page's.
            row.label->setAlignment(Qt::AlignVCenter | Qt::AlignAbsolute |
                                    (isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft));
        }
        row.control->setAccessibleName(row.text);
    }
}

}  // namespace wendra::gui
