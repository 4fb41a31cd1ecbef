// Actions: enabled only with an execute handler, updated before they run, and errors of their
// handlers shown in a box; menu items that stand for them.
#include "platform/ActionList.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include "platform/MenuMerge.h"
#include "platform/Messages.h"

namespace {

TEST(ActionList, AnActionWithoutAnExecuteHandlerIsDisabled) {
    QWidget owner;
    TActionList list(&owner);
    TAction* idle = list.Add(QStringLiteral("Idle"), QStringLiteral("Idle"));
    TAction* busy = list.Add(QStringLiteral("Busy"), QStringLiteral("Busy"));
    int runs = 0;
    // The handler refers to a local counter, so it must not run after the test returns. The lists
    // and actions are locals of the same scope.
    busy->OnExecute = [&](TAction*) { ++runs; };
    list.UpdateActions();
    EXPECT_FALSE(idle->isEnabled());
    EXPECT_TRUE(busy->isEnabled());
    // Execute() reports whether the handler ran; with none assigned the answer is false.
    EXPECT_FALSE(idle->Execute());
    busy->trigger();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(list.Find(QStringLiteral("Busy")), busy);
}

TEST(ActionList, TheUpdateHandlerRunsJustBeforeTheExecuteAndCanStopIt) {
    QWidget owner;
    TActionList list(&owner);
    TAction* a = list.Add(QStringLiteral("A"), QStringLiteral("A"));
    bool allowed = true;
    int runs = 0;
    a->OnExecute = [&](TAction*) { ++runs; };
    a->OnUpdate = [&](TAction* sender) { sender->SetEnabled(allowed); };
    list.UpdateActions();
    EXPECT_TRUE(a->isEnabled());
    // The action still shows the result of the last update pass, while its handler would now
    // refuse. Execute() asks the handler again before running, so it returns false, and the action
    // stays disabled afterwards.
    allowed = false; // a stale enabled state
    EXPECT_FALSE(a->Execute());
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(a->isEnabled());
}

TEST(ActionList, AnExceptionOfAHandlerGoesToTheErrorBoxOnce) {
    QWidget owner;
    TActionList list(&owner);
    TAction* a = list.Add(QStringLiteral("A"), QStringLiteral("A"));
    a->OnExecute = [](TAction*) { throw std::runtime_error("broken"); };
    TAction* b = list.Add(QStringLiteral("B"), QStringLiteral("B"));
    // Has an execute handler that does nothing, because an action without one would be disabled
    // for that reason alone.
    b->OnExecute = [](TAction*) {};
    b->OnUpdate = [](TAction*) { throw std::runtime_error("update broken"); };
    // Takes the boxes while it exists; without it the hook installed by the test program would
    // turn each one into a failure.
    MessageRecorder boxes;
    EXPECT_FALSE(a->Execute());
    list.UpdateActions();
    list.UpdateActions(); // shown once, not at every idle pass
    // One box comes from Execute() and one from the first update pass; the second pass hits the
    // same exception but adds none.
    ASSERT_EQ(boxes.Boxes.size(), 2u);
    EXPECT_EQ(boxes.Boxes[0].Text, QStringLiteral("broken"));
    EXPECT_EQ(boxes.Boxes[1].Text, QStringLiteral("update broken"));
}

TEST(ActionList, IdleUpdatesRunForListsWhoseOwnerIsShown) {
    QWidget shown, hidden;
    // Both lists get identical actions, so the visibility of the owner is the only difference
    // between them.
    TActionList a(&shown), b(&hidden);
    int updates[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        TAction* action = (i ? b : a).Add(QStringLiteral("X"), QStringLiteral("X"));
        action->OnExecute = [](TAction*) {};
        // Captures i by value, since the loop variable is gone by the time the handler runs.
        action->OnUpdate = [&updates, i](TAction*) { ++updates[i]; };
    }
    shown.show();
    TActionList::UpdateAll();
    // Asks for at least one update rather than an exact number; the hidden owner's list must see
    // none.
    EXPECT_GT(updates[0], 0);
    EXPECT_EQ(updates[1], 0);
}

TEST(MenuMerge, AnItemWithItsOwnCaptionMirrorsTheActionAndShowsItsShortcut) {
    QWidget owner;
    TActionList list(&owner);
    TAction* a = list.Add(QStringLiteral("A"), QStringLiteral("アクション(&A)"));
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    int runs = 0;
    a->OnExecute = [&](TAction*) { ++runs; };
    TMainMenu menu(&owner);
    QMenu* file = menu.AddMenu(QStringLiteral("FileMenu"), QStringLiteral("&File"), 0);
    // The item keeps its own caption instead of the action's. The shortcut is appended after a
    // tab, which Qt menus show as a separate column.
    QAction* item = TMainMenu::AddItem(file, QStringLiteral("Item"), QStringLiteral("&Save"), a);
    list.UpdateActions();
    EXPECT_EQ(item->text(), QStringLiteral("&Save\tCtrl+S"));
    EXPECT_TRUE(item->isEnabled());
    // The check mark reaches the item at once, without another update pass.
    a->SetChecked(true);
    EXPECT_TRUE(item->isChecked());
    item->trigger();
    EXPECT_EQ(runs, 1);
    // Taking the handler away disables the action at the next update, and the item follows it.
    a->OnExecute = nullptr;
    list.UpdateActions();
    EXPECT_FALSE(item->isEnabled());
}

TEST(MenuMerge, AChildsMenusReplaceTheFramesOfTheirGroupAndStandInGroupOrder) {
    QObject owner;
    TMainMenu frame(&owner), child(&owner);
    // The last argument is the group number. Group 0 exists in both menus, so the child's File
    // menu takes the place of the frame's, while Option in group 8 has no rival and stays. The
    // child adds group 4 before group 1, yet the bar shows them by number.
    frame.AddMenu(QStringLiteral("File1"), QStringLiteral("frame File"), 0);
    frame.AddMenu(QStringLiteral("O1"), QStringLiteral("Option"), 8);
    child.AddMenu(QStringLiteral("FileMenu"), QStringLiteral("child File"), 0);
    child.AddMenu(QStringLiteral("I2"), QStringLiteral("Image"), 4);
    child.AddMenu(QStringLiteral("EditMenu"), QStringLiteral("Edit"), 1);
    QMenuBar bar;
    auto texts = [&bar] {
        QStringList t;
        for (QAction* a : bar.actions())
            t << a->text();
        return t;
    };
    MergeMenus(&bar, &frame, &child);
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("child File"), QStringLiteral("Edit"),
                                    QStringLiteral("Image"), QStringLiteral("Option")}));
    // Merging without a child brings the frame's own File menu back, so the earlier merge only
    // left it out of the bar and did not destroy it.
    MergeMenus(&bar, &frame, nullptr);
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("frame File"), QStringLiteral("Option")}));
}

} // namespace
