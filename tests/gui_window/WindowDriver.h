#pragma once

// A hand and an eye for the real window: starts it the way `wendra` starts, finds its controls by
// what a person reads on the screen (captions, the labels of fields, accessible names) and uses
// them with the mouse and the keyboard.
#include <QAbstractButton>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace wendra::gui {
class CMainFrame;
}

namespace wendra::test::window {

// A text of data/language.xml (language code as "EN"), as the window shows it.
QString LanguageText(const std::string& iso, int key);

// The first visible button below `root` whose caption (without its mnemonic) or accessible name
// is `name`; null when there is none.
QAbstractButton* FindButton(QWidget* root, const QString& name);
// The first visible button whose accessible name starts with `start`.
QAbstractButton* FindButtonStartingWith(QWidget* root, const QString& start);
// The visible field that the visible label `caption` names (its buddy).
QLineEdit* FindField(QWidget* root, const QString& caption);

// What a person does: a click in the middle of a button (on the box of a check box), typing
// into a field after selecting what it holds, a key on the control that has the focus.
void Click(QAbstractButton* button);
void TypeInto(QLineEdit* field, const QString& text);
void PressKey(Qt::Key key);

// Runs the window's events until `done`; false when `timeoutMs` went by first.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 20000);

// Runs the real start-up of `wendra` with `arguments` (no program name) in this process. Once the
// main window shows, `script` runs on the window thread with it; what the script leaves open is
// closed after it (a question answered Yes). The program's exit code.
int RunWindow(const std::vector<std::string>& arguments, const std::function<void(gui::CMainFrame&)>& script);

// Saves what `widget` shows as a PNG; the folder is made when needed.
void SaveScreenshot(QWidget* widget, const std::filesystem::path& file);
// WENDRA_SCREENSHOT_DIR, else the build tree's screenshots folder.
std::filesystem::path ScreenshotFolder();

}  // namespace wendra::test::window
