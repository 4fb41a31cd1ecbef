#pragma once
// Main menus of forms, merged into the frame's menu bar by group index: a menu of the active
// child replaces the frame's menus of the same group, and every other menu stands in group
// order. Items with a caption of their own stand for an action: they trigger it and show its
// enabled and checked states and its shortcut.
#include <functional>

#include <QList>
#include <QObject>
#include <QString>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;
class TAction;

class TMainMenu : public QObject {
    Q_OBJECT
public:
    explicit TMainMenu(QObject* owner);
    ~TMainMenu() override;

    struct Entry {
        QMenu* Menu;
        int GroupIndex;
    };

    // A menu of the bar; the main menu owns it.
    QMenu* AddMenu(const QString& name, const QString& caption, int groupIndex);
    const QList<Entry>& Menus() const { return Entries; }
    QMenu* FindMenu(const QString& name) const;

    // An item with its own caption that triggers action and mirrors its state.
    static QAction* AddItem(QMenu* menu, const QString& name, const QString& caption,
                            TAction* action);
    // An item that shows the action's own caption: the action itself.
    static void AddActionItem(QMenu* menu, QAction* action);
    // An item bound to no action: choosing it runs onClick (nothing when empty).
    static QAction* AddClickItem(QMenu* menu, const QString& name, const QString& caption,
                                 std::function<void()> onClick);
    static void AddSeparator(QMenu* menu);

private:
    QList<Entry> Entries;
};

// Rebuilds the menu bar from the frame's menu and the active child's (null: the frame's only).
void MergeMenus(QMenuBar* bar, const TMainMenu* frame, const TMainMenu* child);
