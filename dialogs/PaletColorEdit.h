#pragma once
// The palette-entry editor: four channel rows (track bar, edit with up-down, swatch), a colour
// sample, a "Preview" box that writes the colour live through OnUpdate, and OK.
#include <QDialog>
#include <QWidget>
#include <functional>

#include "base/xlTypes.h"

class QCheckBox;
class QLineEdit;
class QPainter;
class QPushButton;
class QSlider;
class QToolButton;

// A paint box: a plain area whose content its owner draws in OnPaint.
class TPaintBox : public QWidget {
    Q_OBJECT
public:
    explicit TPaintBox(QWidget* parent = nullptr);
    std::function<void(TPaintBox*)> OnPaint;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Up and down arrows bound to an edit: setting the position writes the edit's text, and reading
// it takes the edit's text when that is a whole number in range, else keeps the last position.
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

class TPaletColorEditDlg : public QDialog {
    Q_OBJECT
public:
    explicit TPaletColorEditDlg(QWidget* owner = nullptr);

    // Shows the editor modally; mrOk after OK, mrCancel when closed otherwise.
    int ShowModal() { return exec(); }

    // Components.
    QSlider* RedTrackBar;
    QSlider* GreenTrackBar;
    QSlider* BlueTrackBar;
    QSlider* AlphaTrackBar;
    QLineEdit* RedEdit;
    QLineEdit* GreenEdit;
    QLineEdit* BlueEdit;
    QLineEdit* AlphaEdit;
    TUpDown* RedUpDown;
    TUpDown* GreenUpDown;
    TUpDown* BlueUpDown;
    TUpDown* AlphaUpDown;
    TPaintBox* RedPaint;
    TPaintBox* GreenPaint;
    TPaintBox* BluePaint;
    TPaintBox* AlphaPaint;
    TPaintBox* ColorImgPaint;
    QCheckBox* UpdateCheckBox;
    QPushButton* OkButton;

    u32 OrgColor = 0;   // the entry's colour before the edit, an RGBA_t word
    u32 NewColor = 0;   // the colour chosen, valid after OK
    int PaletIndex = 0; // the entry, relative to the current palette set
    // Writes (index, colour) into the palette; the palette grid binds its UpdateImage here.
    std::function<void(int index, unsigned colour)> OnUpdate;

    // Handlers.
    void FormCreate();
    void FormShow();
    void RedTrackBarChange();
    void GreenTrackBarChange();
    void BlueTrackBarChange();
    void AlphaTrackBarChange();
    void RedEditChange();
    void GreenEditChange();
    void BlueEditChange();
    void AlphaEditChange();
    void RedEditExit();
    void GreenEditExit();
    void BlueEditExit();
    void AlphaEditExit();
    void UpdatePreview();
    void UpdateCheckBoxClick();
    void OkButtonClick();
    void InvalidatePaintBox(TPaintBox* box);
    void RedPaintPaint(TPaintBox* box);
    void GreenPaintPaint(TPaintBox* box);
    void BluePaintPaint(TPaintBox* box);
    void AlphaPaintPaint(TPaintBox* box);
    void ColorImgPaintPaint(TPaintBox* box);

    // The colour of the track bars as an RGBA_t word.
    u32 BarsColor() const;

    // The swatch colour of a channel for value v, or its frame colour.
    using ChannelColor_t = QColor (*)(int v, bool frame);
    static void DrawLevelBox(TPaintBox* box, ChannelColor_t color, int current, int before);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    // The close box ends the dialog with mrCancel.
    void reject() override;

private:
    struct Channel {
        QSlider* TrackBar;
        QLineEdit* Edit;
        TUpDown* UpDown;
        TPaintBox* Paint;
    };
    Channel Channels[4];

    void BuildChannel(int c, const char* name, int top);
    void TrackBarChange(const Channel& ch);
    void EditChange(const Channel& ch);
    void EditExit(const Channel& ch);
};

// Created once at start-up and reused for every edit.
extern TPaletColorEditDlg* PaletColorEditDlg;
