#pragma once

// What the window's tests share: a core wired as start-up wires it (real data over a test
// configuration, real controller and view, the window's front end), and a hand that answers the
// modal message boxes the code under test opens.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/DataFixture.h"
#include "core/WendraControl.h"
#include "core/WendraView.h"
#include "gui/QtViewFrontEnd.h"

namespace wendra::test {

// Answers every modal message box that appears while it lives with `button`, and notes what it saw.
class BoxAnswerer {
public:
    struct Seen {
        QString text;
        QString title;
        QMessageBox::Icon icon;
        std::vector<QMessageBox::StandardButton> buttons;
        QMessageBox::StandardButton defaultButton;
        bool hadParent;
    };

    // NoButton: `before` answers the box itself.
    explicit BoxAnswerer(QMessageBox::StandardButton button, std::function<void(QMessageBox&)> before = {})
        : button_(button), before_(std::move(before)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start(10);
    }

    std::vector<Seen> seen;

private:
    void Poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        Seen entry{box->text(), box->windowTitle(),    box->icon(),
                   {},          QMessageBox::NoButton, box->parentWidget() != nullptr};
        for (QAbstractButton* candidate : box->buttons())
            entry.buttons.push_back(box->standardButton(candidate));
        if (QPushButton* chosen = box->defaultButton()) entry.defaultButton = box->standardButton(chosen);
        seen.push_back(entry);
        if (before_) before_(*box);
        if (button_ == QMessageBox::NoButton) return;  // `before` answered it
        if (QAbstractButton* answer = box->button(button_))
            answer->click();
        else
            box->reject();
    }

    QMessageBox::StandardButton button_;
    std::function<void(QMessageBox&)> before_;
    QTimer timer_;
};

// Data, controller, view and the window's front end, wired as start-up does.
class WindowFixture : public DataFixture {
protected:
    void Wire(std::string_view configuration) {
        Load(configuration);
        WireLoaded();
    }
    // A packed configuration file (the one a demo catalogue gives its clients), in `language`.
    void WireFile(const std::filesystem::path& configuration, std::string_view language) {
        data_ = std::make_unique<CWendraData>();
        data_->SetLanguage(language);
        data_->SetConfigurationFile(configuration);
        ASSERT_TRUE(data_->InitializeProvider());
        WireLoaded();
    }
    void WireLoaded() {
        control_.SetView(&view_);
        control_.SetData(&Data());
        Data().SetControl(&control_);
        view_.SetControl(&control_);
        view_.SetData(&Data());
        view_.SetBackgroundColour(CWendraView::kWhite);
        view_.SetFrontEnd(&frontEnd_);
    }
    void TearDown() override { view_.SetFrontEnd(nullptr); }

    CWendraView view_;
    CWendraControl control_;
    gui::CQtViewFrontEnd frontEnd_{view_};
};

}  // namespace wendra::test
