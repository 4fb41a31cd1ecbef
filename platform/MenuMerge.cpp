/*
 * Builds menus whose items follow shared actions, and merges two sets of such menus into one menu
 * bar. AddItem fills an item from its action through Mirror and runs Mirror again on the action's
 * change signals; a click goes the other way, to the action's Execute. MergeMenus only borrows the
 * menus: the bar shows them, while their TMainMenu keeps them until its destructor.
 */
#include "platform/MenuMerge.h"

#include <algorithm>

#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include "platform/ActionList.h"
#include "platform/Form.h"

TMainMenu::TMainMenu(QObject* owner) : QObject(owner) {}

// The menus have no parent, so they are deleted here; items made by AddItem and AddClickItem are
// children of their menu and go with it.
TMainMenu::~TMainMenu() {
    for (const Entry& entry : Entries)
        delete entry.Menu;
}

QMenu* TMainMenu::AddMenu(const QString& name, const QString& caption, int groupIndex) {
    auto* menu = new QMenu(caption);
    menu->setObjectName(name);
    menu->menuAction()->setObjectName(name);
    // Menus show their actions' states as they are now.
    connect(menu, &QMenu::aboutToShow, menu, [] { TActionList::UpdateAll(); });
    Entries.push_back({menu, groupIndex});
    return menu;
}

QMenu* TMainMenu::FindMenu(const QString& name) const {
    for (const Entry& entry : Entries)
        if (entry.Menu->objectName() == name)
            return entry.Menu;
    return nullptr;
}

namespace {

void Mirror(QAction* item, TAction* action, const QString& caption) {
    QString text = caption;
    // The shortcut is only text after a tab, which QMenu shows in its shortcut column; the item
    // never claims the key itself, which stays with the action.
    if (!action->shortcut().isEmpty())
        text += QLatin1Char('\t') + action->shortcut().toString(QKeySequence::NativeText);
    item->setText(text);
    item->setEnabled(action->isEnabled());
    item->setCheckable(action->Checked());
    item->setChecked(action->Checked());
}

} // namespace

QAction* TMainMenu::AddItem(QMenu* menu, const QString& name, const QString& caption,
                            TAction* action) {
    auto* item = new QAction(menu);
    item->setObjectName(name);
    menu->addAction(item);
    Mirror(item, action, caption);
    connect(action, &QAction::changed, item,
            [item, action, caption] { Mirror(item, action, caption); });
    connect(action, &TAction::CheckedChanged, item,
            [item, action, caption] { Mirror(item, action, caption); });
    connect(item, &QAction::triggered, action, [item, action, caption] {
        action->Execute();
        // Qt toggles a checkable item before it emits triggered, so the item must be set back to
        // the action's state even when Execute changed nothing.
        Mirror(item, action, caption);
    });
    return item;
}

void TMainMenu::AddActionItem(QMenu* menu, QAction* action) {
    menu->addAction(action);
}

QAction* TMainMenu::AddClickItem(QMenu* menu, const QString& name, const QString& caption,
                                 std::function<void()> onClick) {
    auto* item = new QAction(caption, menu);
    item->setObjectName(name);
    menu->addAction(item);
    if (onClick)
        connect(item, &QAction::triggered, menu, [onClick] { CatchToErrorBox(onClick); });
    return item;
}

void TMainMenu::AddSeparator(QMenu* menu) {
    menu->addSeparator();
}

// With frame groups 0, 1, 9 and child groups 1, 5 the bar shows frame 0, child 1, child 5, frame
// 9. Menus sharing a group within one main menu all stay, in the order they were added, because
// the sort is stable.
void MergeMenus(QMenuBar* bar, const TMainMenu* frame, const TMainMenu* child) {
    QList<TMainMenu::Entry> merged;
    auto childHasGroup = [child](int group) {
        if (!child)
            return false;
        const auto& menus = child->Menus();
        return std::any_of(menus.begin(), menus.end(),
                           [group](const TMainMenu::Entry& e) { return e.GroupIndex == group; });
    };
    if (frame)
        for (const TMainMenu::Entry& entry : frame->Menus())
            if (!childHasGroup(entry.GroupIndex))
                merged.push_back(entry);
    if (child)
        for (const TMainMenu::Entry& entry : child->Menus())
            merged.push_back(entry);
    std::stable_sort(merged.begin(), merged.end(),
                     [](const TMainMenu::Entry& a, const TMainMenu::Entry& b) {
                         return a.GroupIndex < b.GroupIndex;
                     });
    bar->clear();
    for (const TMainMenu::Entry& entry : merged)
        bar->addMenu(entry.Menu);
}
