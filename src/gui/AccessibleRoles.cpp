#include "gui/AccessibleRoles.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFrame>

#include "gui/MainFrame.h"

namespace wendra::gui {
namespace {

// The shape is read when asked: the bridge may build the interface before the line has its shape.
class CAccessibleFrame : public QAccessibleWidget {
public:
    explicit CAccessibleFrame(QFrame* frame) : QAccessibleWidget(frame, QAccessible::Border) {}

    QAccessible::Role role() const override {
        const QFrame::Shape shape = static_cast<const QFrame*>(widget())->frameShape();
        return shape == QFrame::HLine || shape == QFrame::VLine ? QAccessible::Separator
                                                                : QAccessibleWidget::role();
    }
};

// Asked for every class of an object from the most derived up; null leaves the class to Qt.
// Qt's accessibility cache owns what it returns.
QAccessibleInterface* RoleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String(QFrame::staticMetaObject.className())) {
        if (auto* frame = qobject_cast<QFrame*>(object)) return new CAccessibleFrame(frame);
    } else if (className == QLatin1String(CMainFrame::staticMetaObject.className())) {
        if (auto* window = qobject_cast<CMainFrame*>(object))
            return new QAccessibleWidget(window, QAccessible::Window);
    }
    return nullptr;
}

}  // namespace

void InstallAccessibleRoles() {
    static const bool installed = [] {
        QAccessible::installFactory(&RoleFactory);
        return true;
    }();
    static_cast<void>(installed);
}

}  // namespace wendra::gui
