// The application object shows an exception that leaves an event handler and goes on.
#include <gtest/gtest.h>

#include <stdexcept>

#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include "base/xlError.h"
#include "platform/Application.h"
#include "platform/Messages.h"

namespace {

// Both types lie in the range that Qt reserves for applications, from QEvent::User upwards, so Qt
// itself does not send them to the object.
const QEvent::Type ThrowEvent = QEvent::Type(QEvent::User + 1);
const QEvent::Type CountEvent = QEvent::Type(QEvent::User + 2);

// Throws on one kind of event and counts the other.
class Thrower : public QObject {
public:
    int Counted = 0;
    bool event(QEvent* e) override {
        if (e->type() == ThrowEvent)
            xlFatalError("Read error");
        if (e->type() == CountEvent) {
            ++Counted;
            // True marks the event as handled; other types fall through to QObject.
            return true;
        }
        return QObject::event(e);
    }
};

TEST(Application, IsTheApplicationObjectOfTheTests) {
    ASSERT_NE(Application(), nullptr);
}

TEST(Application, ShowsTheTextOfAnExceptionFromAnEventHandler) {
    ASSERT_NE(Application(), nullptr);
    QWidget mainForm;
    // The main form becomes the owner of the box, which is checked at the end.
    Application()->SetMainForm(&mainForm);
    MessageRecorder recorder;
    Thrower thrower;
    QEvent event(ThrowEvent);
    // The exception is caught while the event is being delivered, so it does not reach this test;
    // the caller sees false, as for an event nobody handled.
    EXPECT_FALSE(QCoreApplication::sendEvent(&thrower, &event));
    // The form is a local of this test, so the application must drop its pointer before the form
    // is destroyed.
    Application()->SetMainForm(nullptr);
    ASSERT_EQ(recorder.Boxes.size(), 1u);
    EXPECT_EQ(recorder.Boxes[0].Kind, MessageKind::Exception);
    EXPECT_EQ(recorder.Boxes[0].Text, QStringLiteral("Read error"));
    EXPECT_EQ(recorder.Boxes[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(recorder.Boxes[0].Owner, &mainForm);
}

TEST(Application, TheEventLoopGoesOnAfterAnException) {
    MessageRecorder recorder;
    Thrower thrower;
    // Posted events belong to Qt, which deletes them after delivery, hence new without delete. A
    // throwing event precedes each counting one, so a count of 2 proves that the queue went on
    // after both exceptions.
    QCoreApplication::postEvent(&thrower, new QEvent(ThrowEvent));
    QCoreApplication::postEvent(&thrower, new QEvent(CountEvent));
    QCoreApplication::postEvent(&thrower, new QEvent(ThrowEvent));
    QCoreApplication::postEvent(&thrower, new QEvent(CountEvent));
    TApplication::ProcessMessages();
    EXPECT_EQ(thrower.Counted, 2);
    EXPECT_EQ(recorder.Boxes.size(), 2u);
}

TEST(Application, AnExceptionFromATimerInARunningLoopIsShownAndTheLoopRuns) {
    MessageRecorder recorder;
    QEventLoop loop;
    bool after = false;
    // A timer callback has no receiver of ours that could catch the exception, so it leaves
    // straight into the running loop. The text is Japanese to check that it gets from what() to
    // the box undamaged.
    QTimer::singleShot(0, [] { throw std::runtime_error("ファイルが開けません"); });
    // Due after the throwing timer; it can set the flag only if the loop survived.
    QTimer::singleShot(1, [&] {
        after = true;
        loop.quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit); // never hang the suite
    loop.exec();
    EXPECT_TRUE(after);
    ASSERT_EQ(recorder.Boxes.size(), 1u);
    EXPECT_EQ(recorder.Boxes[0].Text, QStringLiteral("ファイルが開けません"));
}

TEST(Application, InstallsTheErrorBoxOfTheReaders) {
    MessageRecorder recorder;
    // Nothing in this test connects xlShowError to a message box, so the recorded box shows that
    // the application object already did. Its kind is ShowError, which tells it apart from an
    // exception's box.
    xlShowError("bad file");
    ASSERT_EQ(recorder.Boxes.size(), 1u);
    EXPECT_EQ(recorder.Boxes[0].Kind, MessageKind::ShowError);
    EXPECT_EQ(recorder.Boxes[0].Caption, QStringLiteral("エラー"));
}

} // namespace
