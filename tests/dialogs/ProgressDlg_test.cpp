// The progress window, its callback and the session that shows it.
#include "dialogs/ProgressDlg.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QWindow>

#include "platform/Application.h"

namespace {

// A frame as the main form and the progress window as the global, for one test.
class ProgressTest : public testing::Test {
protected:
    // The frame is shown before the progress window is made, so it has a native window that a
    // session can name as transient parent. ProgressCallBack takes no form argument; it reaches
    // the window through the global set here.
    void SetUp() override {
        Frame.resize(400, 300);
        Frame.show();
        Application()->SetMainForm(&Frame);
        Form = std::make_unique<TProgressForm>(&Frame);
        ProgressForm = Form.get();
    }
    // The global is cleared before its form is destroyed, and the main form before Frame goes with
    // the fixture, so neither pointer outlives its window.
    void TearDown() override {
        ProgressForm = nullptr;
        Form.reset();
        Application()->SetMainForm(nullptr);
    }
    // sendEvent delivers straight to the target before it returns, so neither focus nor an active
    // window is needed.
    static void Key(QWidget* target, int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
    }
    QMainWindow Frame;
    std::unique_ptr<TProgressForm> Form;
};

TEST_F(ProgressTest, TheWindowAsDesigned) {
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Progress"));
    // The frame given to the constructor does not become the Qt parent. Disabling a widget
    // disables its children too, so a child form would go dead when a session disables the frame.
    EXPECT_EQ(Form->parentWidget(), nullptr);
    EXPECT_TRUE(Form->isWindow());
    EXPECT_FALSE(Form->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(Form->size(), QSize(472, 79));
    EXPECT_EQ(Form->InfoPanel->size(), QSize(337, 25));
    EXPECT_EQ(Form->ProgressBar->size(), QSize(441, 16));
    EXPECT_EQ(Form->ProgressBar->minimum(), 0);
    EXPECT_EQ(Form->ProgressBar->maximum(), 100);
    EXPECT_EQ(Form->CancelButton->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(Form->CancelButton->isDefault());
    Form->SetInfo(QStringLiteral("パレット作成中"));
    EXPECT_EQ(Form->InfoPanel->text(), QStringLiteral("パレット作成中"));
}

TEST_F(ProgressTest, TheCallBackMovesTheBarWithinItsRange) {
    // The maximum is raised to at least 1 and the position is then held between 0 and that
    // maximum: 300 of 200 gives 200 of 200, and 7 of 0 gives 1 of 1. A range of 0 to 0 would turn
    // a QProgressBar into a busy indicator.
    struct Case {
        int Pos, Max;
        int Value, Maximum;
    };
    const Case cases[] = {
        {0, 100, 0, 100}, {50, 200, 50, 200}, {199, 200, 199, 200}, {300, 200, 200, 200},
        {-5, 10, 0, 10},  {7, 0, 1, 1},       {0, -3, 0, 1},        {2047, 2048, 2047, 2048},
    };
    for (bool shown : {false, true}) {
        Form->setVisible(shown);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.Pos << "/" << c.Max << " shown " << shown);
            EXPECT_FALSE(ProgressCallBack(c.Pos, c.Max));
            EXPECT_EQ(Form->ProgressBar->value(), c.Value);
            EXPECT_EQ(Form->ProgressBar->maximum(), c.Maximum);
        }
    }
    // A quarter of the bar: half of 200 is shown as 50 of 200.
    ProgressCallBack(50, 200);
    EXPECT_EQ(Form->ProgressBar->value() * 4, Form->ProgressBar->maximum());
}

TEST_F(ProgressTest, TheCallBackHandlesWaitingEventsAtTheFirstReportAndThenNowAndThen) {
    int ran = 0;
    // A queued call runs when events are processed, not when it is posted, so ran grows here
    // because the callback itself handles events.
    auto post = [&] {
        QMetaObject::invokeMethod(
            &Frame, [&] { ++ran; }, Qt::QueuedConnection);
    };
    TProgressSession session;
    post();
    ProgressCallBack(0, 100); // the first report of an operation
    EXPECT_EQ(ran, 1);
    post();
    QThread::msleep(25); // longer than the interval between two rounds
    ProgressCallBack(1, 100);
    EXPECT_EQ(ran, 2);
}

TEST_F(ProgressTest, ASessionDisablesTheFrameAndRestoresItHoweverItEnds) {
    // Left-over text and a set flag, which a new session has to clear.
    Form->SetInfo(QStringLiteral("old"));
    Form->Cancelled = true;
    // The second pass leaves by an exception. Unwinding destroys the session before the handler is
    // entered, so the checks after the block cover both ways out.
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        try {
            TProgressSession session;
            EXPECT_FALSE(Frame.isEnabled());
            EXPECT_TRUE(TBusyGuard::Active());
            EXPECT_TRUE(Form->isVisible());
            EXPECT_TRUE(Form->isEnabled());
            EXPECT_FALSE(Form->CancelButton->isEnabled());
            EXPECT_EQ(Form->InfoPanel->text(), QString());
            EXPECT_FALSE(Form->Cancelled);
            // The window system keeps it above the frame.
            ASSERT_NE(Form->windowHandle(), nullptr);
            EXPECT_EQ(Form->windowHandle()->transientParent(), Frame.windowHandle());
            if (fails)
                throw std::runtime_error("fails");
        } catch (const std::runtime_error&) {
        }
        EXPECT_TRUE(Frame.isEnabled());
        EXPECT_FALSE(Form->isVisible());
        EXPECT_FALSE(TBusyGuard::Active());
    }
}

TEST_F(ProgressTest, EscapeEnterCancelAndCloseRequestsLeaveItOpen) {
    TProgressSession session;
    Key(Form.get(), Qt::Key_Escape);
    Key(Form.get(), Qt::Key_Return);
    Key(Form.get(), Qt::Key_Enter);
    // Cancel is the default button but is disabled during a session, so click() on it does
    // nothing.
    Form->CancelButton->click();
    Form->close();
    Form->reject();
    // Lets a postponed close take effect before the window is checked.
    QApplication::processEvents();
    EXPECT_TRUE(Form->isVisible());
    EXPECT_FALSE(Form->Cancelled);
    EXPECT_FALSE(ProgressCallBack(1, 2));
}

TEST_F(ProgressTest, TheHookSeesEveryCallAndMayRaise) {
    std::vector<std::pair<int, int>> calls;
    SetProgressHook([&](int pos, int max) {
        // Recorded before the throw, so the call that raises is in the list as well.
        calls.emplace_back(pos, max);
        if (pos == 3)
            throw std::runtime_error("from the hook");
    });
    ProgressCallBack(1, 9);
    EXPECT_THROW(ProgressCallBack(3, 9), std::runtime_error);
    // An empty hook ends the recording, which is why position 4 is missing from the list below.
    // The hook refers to a local of this test and must not outlive it.
    SetProgressHook({});
    ProgressCallBack(4, 9);
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 9}, {3, 9}}));
}

} // namespace
