#pragma once
// The palette-entry editor: four channel rows (track bar, edit with up-down, swatch), a colour
// sample, a "Preview" box that writes the colour live through OnUpdate, and OK.
#include <functional>

#include "base/xlTypes.h"
#include "platform/Form.h"
#include "platform/PaintBox.h"
#include "platform/UpDown.h"

class QCheckBox;
class QLineEdit;
class QPainter;
class QPushButton;
class QSlider;

class TPaletColorEditDlg : public TForm {
    Q_OBJECT
public:
    explicit TPaletColorEditDlg(QWidget* owner = nullptr);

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
    void FormCreate() override;
    void FormShow() override;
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
    bool eventFilter(QObject* watched, QEvent* event) override;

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
    void EditExitOf(QObject* watched);
};

// Created once at start-up and reused for every edit.
extern TPaletColorEditDlg* PaletColorEditDlg;
