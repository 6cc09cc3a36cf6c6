/*
 * Builds the about dialog from the view's data. The name, version and legal notice are read once
 * in the constructor and shown as selectable labels beside the icon, with a single OK button that
 * accepts.
 */
#include "gui/AboutDlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/IApplicationDataForView.h"
#include "core/WendraView.h"

namespace wendra::gui {

CAboutDlg::CAboutDlg(CWendraView* view, const QIcon& icon, QWidget* parent)
    : QDialog(parent), name_(new QLabel(this)), notice_(new QLabel(this)) {
    // Without a view or its data, the texts stay empty and the button keeps its fallback text, so
    // the name label shows only ", ".
    IApplicationDataForView* data = view != nullptr ? view->GetData() : nullptr;
    std::string name;
    std::string version;
    std::string notice;
    std::string ok = "*OK";
    if (data != nullptr) {
        // The file's product name stands in when the application name is not found or is empty.
        if (!data->GetApplicationName(name) || name.empty()) data->GetFileProductName(name);
        data->GetFileVersion(version);
        data->GetFileLegalNotice(notice);
        data->GetText(565, ok, "*OK");
    }
    setWindowTitle(QString::fromStdString(name));
    setWindowIcon(icon);

    auto* iconLabel = new QLabel(this);
    // The icon is drawn at 48 by 48 pixels and kept at the top, beside the texts.
    iconLabel->setPixmap(icon.pixmap(48, 48));
    iconLabel->setAlignment(Qt::AlignTop);
    name_->setText(QString::fromStdString(name + ", " + version));
    notice_->setText(QString::fromStdString(notice));
    notice_->setWordWrap(true);
    // Selectable text lets the user copy the name, the version and the notice.
    for (QLabel* label : {name_, notice_})
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    QPushButton* okButton = buttons->button(QDialogButtonBox::Ok);
    okButton->setText(QString::fromStdString(ok));
    okButton->setAccessibleName(QString::fromStdString(ok));
    okButton->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* texts = new QVBoxLayout;
    texts->addWidget(name_);
    texts->addWidget(notice_);
    texts->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addWidget(iconLabel);
    top->addLayout(texts, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
    setMinimumWidth(320);
}

}  // namespace wendra::gui
