#pragma once
// Actions shared by menus, tool bars and buttons: a caption, category, picture, shortcut, tag
// and hint, checked and enabled states kept up to date by an update handler, and an execute
// handler. An action without an execute handler is disabled. Update handlers run whenever the
// event loop goes idle and before a menu opens, for every list whose owner is shown.
#include <functional>
#include <vector>

#include <QAction>
#include <QIcon>
#include <QList>
#include <QPointer>

class TAction : public QAction {
    Q_OBJECT
public:
    TAction(QObject* owner, const QString& name);

    QString Category;
    int Tag = 0;
    int ImageIndex = -1;
    QString Hint;

    std::function<void(TAction* sender)> OnExecute;
    std::function<void(TAction* sender)> OnUpdate;

    QString Caption() const { return text(); }
    void SetCaption(const QString& caption) { setText(caption); }
    // The checked state, shown as a check mark by the menu items that mirror the action.
    bool Checked() const { return CheckedState; }
    void SetChecked(bool checked);
    bool Enabled() const { return isEnabled(); }
    void SetEnabled(bool enabled) { setEnabled(enabled); }

    // Runs the update handler (or disables an action without an execute handler).
    void Update();
    // Updates, then runs the execute handler when the action came out enabled; an exception
    // goes to the application's error box. False when nothing ran.
    bool Execute();

signals:
    void CheckedChanged(bool checked);

private:
    bool Running = false;
    bool HandlerSeen = false;
    bool CheckedState = false;
};

class TActionList : public QObject {
    Q_OBJECT
public:
    // owner: the form whose visibility decides whether idle updates run for this list.
    explicit TActionList(QWidget* owner);
    ~TActionList() override;

    TAction* Add(const QString& name, const QString& caption, const QString& category = {});
    TAction* Find(const QString& name) const;
    const QList<TAction*>& Actions() const { return List; }

    // The pictures the actions' ImageIndex picks from; the icons are set when assigned.
    void SetImages(const QList<QIcon>& images);

    // Runs every action's update handler now.
    void UpdateActions();
    // Runs UpdateActions for every list whose owner is shown.
    static void UpdateAll();

private:
    QPointer<QWidget> Owner;
    QList<TAction*> List;
    QList<QIcon> Images;
};
