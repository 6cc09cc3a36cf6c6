#pragma once

#include <QDialog>

class QLabel;

namespace wendra {
class CWendraView;
}

namespace wendra::gui {

// The about box: the program's icon, "<application name>, <file version>" and the legal notice.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    CAboutDlg(CWendraView* view, const QIcon& icon, QWidget* parent = nullptr);

    QLabel* GetNameLabel() const { return name_; }
    QLabel* GetNoticeLabel() const { return notice_; }

private:
    QLabel* name_;
    QLabel* notice_;
};

}  // namespace wendra::gui
