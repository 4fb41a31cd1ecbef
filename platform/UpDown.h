#pragma once
// Up and down arrows bound to an edit: setting the position writes the edit's text, and reading
// it takes the edit's text when that is a whole number in range, else keeps the last position.
#include <QWidget>

class QLineEdit;
class QToolButton;

class TUpDown : public QWidget {
    Q_OBJECT
public:
    explicit TUpDown(QWidget* parent = nullptr);

    void SetAssociate(QLineEdit* edit) { Associate = edit; }
    void SetRange(int min, int max);
    int Position();
    void SetPosition(int position);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Step(int delta);

    QLineEdit* Associate = nullptr;
    QToolButton* UpButton;
    QToolButton* DownButton;
    int Min = 0;
    int Max = 100;
    int Pos = 0;
};
