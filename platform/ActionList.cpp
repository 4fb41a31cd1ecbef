/*
 * Keeps actions' enabled states current and runs their handlers. Each list registers itself in one
 * process-wide vector, and its constructor hooks the event dispatcher if that is still to be done,
 * so that UpdateAll runs before the loop waits. From there control passes through UpdateActions to
 * each action's Update. A triggered action goes through Execute, which updates before and after
 * the handler.
 */
#include "platform/ActionList.h"

#include <algorithm>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QWidget>

#include "platform/Form.h"

namespace {

std::vector<TActionList*>& Lists() {
    static std::vector<TActionList*> lists;
    return lists;
}

// Update handlers run once per pass of the event loop, when it is about to wait.
void HookIdle() {
    // Set only when the connection is made: a list built before the application object leaves it
    // false, and the next list built tries again.
    static bool hooked = false;
    if (hooked || !QCoreApplication::instance())
        return;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
        return;
    hooked = true;
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock,
                     [] { TActionList::UpdateAll(); });
}

} // namespace

TAction::TAction(QObject* owner, const QString& name) : QAction(owner) {
    setObjectName(name);
    connect(this, &QAction::triggered, this, [this] { Execute(); });
}

void TAction::SetChecked(bool checked) {
    if (checked == CheckedState)
        return;
    CheckedState = checked;
    emit CheckedChanged(checked);
}

void TAction::Update() {
    if (!OnExecute) {
        setEnabled(false);
        return;
    }
    // Add leaves an action disabled, so the first Update that finds an execute handler enables it.
    // This happens once, so a later SetEnabled(false) is not undone here.
    if (!HandlerSeen) {
        HandlerSeen = true;
        setEnabled(true);
    }
    if (!OnUpdate)
        return;
    static bool failing = false;
    try {
        OnUpdate(this);
        failing = false;
    } catch (...) {
        // Shown once: the next idle pass would raise it again.
        if (!failing) {
            failing = true;
            ShowCurrentException();
        }
    }
}

bool TAction::Execute() {
    // A handler that pumps events can trigger its own action again; the nested call is refused.
    if (Running)
        return false;
    Update();
    if (!isEnabled() || !OnExecute)
        return false;
    Running = true;
    const bool ran = CatchToErrorBox([this] { OnExecute(this); });
    Running = false;
    Update();
    return ran;
}

// ---------------------------------------------------------------------------------------------

TActionList::TActionList(QWidget* owner) : QObject(owner), Owner(owner) {
    Lists().push_back(this);
    HookIdle();
}

TActionList::~TActionList() {
    auto& lists = Lists();
    lists.erase(std::remove(lists.begin(), lists.end(), this), lists.end());
}

TAction* TActionList::Add(const QString& name, const QString& caption, const QString& category) {
    auto* action = new TAction(this, name);
    action->SetCaption(caption);
    action->Category = category;
    action->setEnabled(false); // until it has an execute handler
    List.push_back(action);
    return action;
}

TAction* TActionList::Find(const QString& name) const {
    for (TAction* action : List)
        if (action->objectName() == name)
            return action;
    return nullptr;
}

void TActionList::SetImages(const QList<QIcon>& images) {
    Images = images;
    // An index outside the pictures, such as the default -1, leaves the icon alone. Add sets no
    // icon, so actions added later need another SetImages.
    for (TAction* action : List)
        if (action->ImageIndex >= 0 && action->ImageIndex < Images.size())
            action->setIcon(Images[action->ImageIndex]);
}

void TActionList::UpdateActions() {
    const QList<TAction*> actions = List;
    for (TAction* action : actions)
        action->Update();
}

void TActionList::UpdateAll() {
    // A copy, because a handler that makes or destroys a list changes the vector and would
    // invalidate the iterators.
    const std::vector<TActionList*> lists = Lists();
    for (TActionList* list : lists) {
        // A list may go while another's handler runs.
        if (std::find(Lists().begin(), Lists().end(), list) == Lists().end())
            continue;
        // A list without an owner counts as shown.
        if (!list->Owner || list->Owner->isVisible())
            list->UpdateActions();
    }
}
