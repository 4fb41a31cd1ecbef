/*
 * Edits one palette colour through four channel rows, with a before-and-after sample and an
 * optional live preview. The track bars hold the working colour: a typed value goes through the
 * up-down to its bar, and a moved bar updates the up-down, repaints its swatch and calls
 * UpdatePreview. OrgColor stays unchanged as the "before" colour, while OnUpdate receives the
 * preview and NewColor the result of OK. OrgColor, PaletIndex and OnUpdate must be set before the
 * dialog is shown.
 */
#include "dialogs/PaletColorEdit.h"

#include <QCheckBox>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <algorithm>
#include <cstdint>

#include "platform/Drawing.h"
#include "platform/Messages.h"

TPaletColorEditDlg* PaletColorEditDlg = nullptr;

namespace {

// A slot that hands its exception to the error box: Qt lets none pass.
template <class Fn> auto Guarded(Fn fn) {
    // Captures fn by value, because the connection keeps this lambda long after the constructor
    // has returned.
    return [fn] { CatchToErrorBox(fn); };
}

// The four level functions share the ChannelColor_t signature so that DrawLevelBox can take any of
// them. With frame set, v is ignored: (200, false) gives a dark red of 200, (0, true) the full
// red.
QColor RedLevel(int v, bool frame) {
    return frame ? QColor(255, 0, 0) : QColor(v, 0, 0);
}
QColor GreenLevel(int v, bool frame) {
    return frame ? QColor(0, 255, 0) : QColor(0, v, 0);
}
QColor BlueLevel(int v, bool frame) {
    return frame ? QColor(0, 0, 255) : QColor(0, 0, v);
}
// Alpha has no hue, so its level appears as a grey and its frame is black.
QColor AlphaLevel(int v, bool frame) {
    return frame ? QColor(0, 0, 0) : QColor(v, v, v);
}

// Channel c is byte c counted from the lowest: for 0x80402010, channel 0 gives 0x10 (16) and
// channel 3 gives 0x80 (128).
int ChannelOf(u32 color, int c) {
    return int((color >> (8 * c)) & 0xFF);
}

} // namespace

// ---------------------------------------------------------------------------------------------

TPaletColorEditDlg::TPaletColorEditDlg(QWidget* owner) : TForm(owner) {
    setObjectName(QStringLiteral("PaletColorEditDlg"));
    Position = poMainFormCenter;
    setWindowTitle(QStringLiteral("Modify Palette color"));
    setFixedSize(438, 135);

    // The first argument is both the index into Channels and the byte number in the colour word,
    // so red must stay 0 and alpha 3. The rows lie 32 pixels apart. The named pointers below are
    // copies of the Channels entries and can be taken only after these calls.
    BuildChannel(0, "Red", 4);
    BuildChannel(1, "Green", 36);
    BuildChannel(2, "Blue", 68);
    BuildChannel(3, "Alpha", 100);
    RedTrackBar = Channels[0].TrackBar;
    GreenTrackBar = Channels[1].TrackBar;
    BlueTrackBar = Channels[2].TrackBar;
    AlphaTrackBar = Channels[3].TrackBar;
    RedEdit = Channels[0].Edit;
    GreenEdit = Channels[1].Edit;
    BlueEdit = Channels[2].Edit;
    AlphaEdit = Channels[3].Edit;
    RedUpDown = Channels[0].UpDown;
    GreenUpDown = Channels[1].UpDown;
    BlueUpDown = Channels[2].UpDown;
    AlphaUpDown = Channels[3].UpDown;
    RedPaint = Channels[0].Paint;
    GreenPaint = Channels[1].Paint;
    BluePaint = Channels[2].Paint;
    AlphaPaint = Channels[3].Paint;

    // The design-time values: red 128 in the edit and up-down, every bar at 0.
    RedUpDown->SetPosition(128);

    ColorImgPaint = new TPaintBox(this);
    ColorImgPaint->setObjectName(QStringLiteral("ColorImgPaint"));
    ColorImgPaint->setGeometry(300, 8, 130, 66);
    ColorImgPaint->OnPaint = [this](TPaintBox* box) { ColorImgPaintPaint(box); };

    UpdateCheckBox = new QCheckBox(QStringLiteral("Preview"), this);
    UpdateCheckBox->setObjectName(QStringLiteral("UpdateCheckBox"));
    UpdateCheckBox->setGeometry(300, 80, 120, 20);
    // Checked before toggled is connected, so UpdateCheckBoxClick does not run during
    // construction.
    UpdateCheckBox->setChecked(true);

    OkButton = new QPushButton(QStringLiteral("OK"), this);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    OkButton->setGeometry(350, 104, 80, 25);
    SetDefaultButton(OkButton);

    // The edits first, then the track bars, the up-downs, the check box and OK.
    QWidget* order[] = {RedEdit,       GreenEdit,    BlueEdit,       AlphaEdit, RedTrackBar,
                        GreenTrackBar, BlueTrackBar, AlphaTrackBar,  RedUpDown, GreenUpDown,
                        BlueUpDown,    AlphaUpDown,  UpdateCheckBox, OkButton};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    // The signals are connected last: their handlers reach UpdatePreview, which uses the sample
    // box and the check box, and those pointers have no value until they are created above.
    connect(RedTrackBar, &QSlider::valueChanged, this, Guarded([this] { RedTrackBarChange(); }));
    connect(GreenTrackBar, &QSlider::valueChanged, this,
            Guarded([this] { GreenTrackBarChange(); }));
    connect(BlueTrackBar, &QSlider::valueChanged, this, Guarded([this] { BlueTrackBarChange(); }));
    connect(AlphaTrackBar, &QSlider::valueChanged, this,
            Guarded([this] { AlphaTrackBarChange(); }));
    connect(RedEdit, &QLineEdit::textChanged, this, Guarded([this] { RedEditChange(); }));
    connect(GreenEdit, &QLineEdit::textChanged, this, Guarded([this] { GreenEditChange(); }));
    connect(BlueEdit, &QLineEdit::textChanged, this, Guarded([this] { BlueEditChange(); }));
    connect(AlphaEdit, &QLineEdit::textChanged, this, Guarded([this] { AlphaEditChange(); }));
    RedPaint->OnPaint = [this](TPaintBox* box) { RedPaintPaint(box); };
    GreenPaint->OnPaint = [this](TPaintBox* box) { GreenPaintPaint(box); };
    BluePaint->OnPaint = [this](TPaintBox* box) { BluePaintPaint(box); };
    AlphaPaint->OnPaint = [this](TPaintBox* box) { AlphaPaintPaint(box); };
    connect(UpdateCheckBox, &QCheckBox::toggled, this, Guarded([this] { UpdateCheckBoxClick(); }));
    // No cancel button: Escape leaves the dialog open, the close box ends it with cancel.
    BindButton(OkButton, mrNone, [this] { OkButtonClick(); });
}

// Creates the widgets of one row as children of the dialog, which deletes them. The name prefixes
// the object names, so "Red" gives "RedTrackBar", "RedEdit" and so on; top is the row's y
// position.
void TPaletColorEditDlg::BuildChannel(int c, const char* name, int top) {
    const QString n = QString::fromLatin1(name);
    Channel& ch = Channels[c];
    ch.TrackBar = new QSlider(Qt::Horizontal, this);
    ch.TrackBar->setObjectName(n + QStringLiteral("TrackBar"));
    ch.TrackBar->setRange(0, 255);
    ch.TrackBar->setPageStep(8);
    ch.TrackBar->setTickInterval(16);
    ch.TrackBar->setTickPosition(QSlider::TicksAbove);
    ch.TrackBar->setGeometry(4, top, 180, 28);

    ch.Edit = new QLineEdit(QStringLiteral("0"), this);
    ch.Edit->setObjectName(n + QStringLiteral("Edit"));
    ch.Edit->setGeometry(190, top + 3, 40, 22);
    // Leaving an edit puts back the up-down's value, like the edit's exit event.
    ch.Edit->installEventFilter(this);

    ch.UpDown = new TUpDown(this);
    ch.UpDown->setObjectName(n + QStringLiteral("UpDown"));
    ch.UpDown->setGeometry(230, top + 3, 16, 22);
    ch.UpDown->SetRange(0, 255);
    ch.UpDown->SetAssociate(ch.Edit);

    ch.Paint = new TPaintBox(this);
    ch.Paint->setObjectName(n + QStringLiteral("Paint"));
    // The swatch starts at 248, just past the up-down's end at 246, and ends at 298, before the
    // sample at 300.
    ch.Paint->setGeometry(244 + 4, top + 3, 50, 22);
}

// ---------------------------------------------------------------------------------------------

void TPaletColorEditDlg::FormCreate() {
    OnUpdate = nullptr;
}

void TPaletColorEditDlg::FormShow() {
    // The bars below are set one at a time, so a live preview passes through mixed colours. From
    // bars at 0, OrgColor 0x80402010 arrives as 0x10, 0x2010, 0x402010 and at last in full.
    SetActiveControl(RedEdit);
    // Each bar that moves runs its change handler, as a user's move does.
    for (int c = 0; c < 4; ++c)
        Channels[c].TrackBar->setValue(ChannelOf(OrgColor, c));
    // A bar that did not move has not rewritten its edit.
    for (const Channel& ch : Channels)
        ch.UpDown->SetPosition(ch.TrackBar->value());
}

// Writing the position may change the edit's text and so lead back through EditChange. The round
// ends there, because QSlider emits valueChanged only when its value really changes.
void TPaletColorEditDlg::TrackBarChange(const Channel& ch) {
    ch.UpDown->SetPosition(ch.TrackBar->value());
    InvalidatePaintBox(ch.Paint);
    UpdatePreview();
}

// Takes the number from the up-down, not from the text; the slider then limits it to 0 to 255.
void TPaletColorEditDlg::EditChange(const Channel& ch) {
    // The up-down reports its position as a signed 16-bit value.
    ch.TrackBar->setValue(std::int16_t(ch.UpDown->Position()));
}

// Replaces whatever text was left behind, such as an empty one, with the number the up-down holds.
void TPaletColorEditDlg::EditExit(const Channel& ch) {
    ch.Edit->setText(QString::number(ch.UpDown->Position()));
}

void TPaletColorEditDlg::RedTrackBarChange() {
    TrackBarChange(Channels[0]);
}
void TPaletColorEditDlg::GreenTrackBarChange() {
    TrackBarChange(Channels[1]);
}
void TPaletColorEditDlg::BlueTrackBarChange() {
    TrackBarChange(Channels[2]);
}
void TPaletColorEditDlg::AlphaTrackBarChange() {
    TrackBarChange(Channels[3]);
}
void TPaletColorEditDlg::RedEditChange() {
    EditChange(Channels[0]);
}
void TPaletColorEditDlg::GreenEditChange() {
    EditChange(Channels[1]);
}
void TPaletColorEditDlg::BlueEditChange() {
    EditChange(Channels[2]);
}
void TPaletColorEditDlg::AlphaEditChange() {
    EditChange(Channels[3]);
}
void TPaletColorEditDlg::RedEditExit() {
    EditExit(Channels[0]);
}
void TPaletColorEditDlg::GreenEditExit() {
    EditExit(Channels[1]);
}
void TPaletColorEditDlg::BlueEditExit() {
    EditExit(Channels[2]);
}
void TPaletColorEditDlg::AlphaEditExit() {
    EditExit(Channels[3]);
}

bool TPaletColorEditDlg::eventFilter(QObject* watched, QEvent* event) {
    // BuildChannel installs this filter on the four edits. The event is still passed on, so the
    // edit does its own focus handling too.
    if (event->type() == QEvent::FocusOut)
        CatchToErrorBox([this, watched] { EditExitOf(watched); });
    return TForm::eventFilter(watched, event);
}

// Finds the row by comparing pointers; an object that is none of the four edits is ignored.
void TPaletColorEditDlg::EditExitOf(QObject* watched) {
    if (watched == RedEdit)
        RedEditExit();
    else if (watched == GreenEdit)
        GreenEditExit();
    else if (watched == BlueEdit)
        BlueEditExit();
    else if (watched == AlphaEdit)
        AlphaEditExit();
}

// The inverse of ChannelOf: bars at 16, 32, 64 and 128 give 0x80402010. The casts to u32 come
// before the shifts because an alpha of 128 or more, shifted by 24, would not fit a signed int.
u32 TPaletColorEditDlg::BarsColor() const {
    return u32(RedTrackBar->value()) | u32(GreenTrackBar->value()) << 8 |
           u32(BlueTrackBar->value()) << 16 | u32(AlphaTrackBar->value()) << 24;
}

// The sample is repainted even with the preview off; only the call to OnUpdate depends on the
// check box.
void TPaletColorEditDlg::UpdatePreview() {
    ColorImgPaint->update();
    if (UpdateCheckBox->isChecked() && OnUpdate)
        OnUpdate(PaletIndex, BarsColor());
}

// Runs after the box has changed state. Switching it on sends the bars' colour at once; switching
// it off sends OrgColor, which takes the preview back while the bars keep their values.
void TPaletColorEditDlg::UpdateCheckBoxClick() {
    if (UpdateCheckBox->isChecked())
        UpdatePreview();
    else if (OnUpdate)
        OnUpdate(PaletIndex, OrgColor);
}

// Stores the result before closing and does not call OnUpdate. With the preview off, the new
// colour is therefore found only in NewColor.
void TPaletColorEditDlg::OkButtonClick() {
    NewColor = BarsColor();
    SetModalResult(mrOk);
}

void TPaletColorEditDlg::InvalidatePaintBox(TPaintBox* box) {
    box->update();
}

// ---------------------------------------------------------------------------------------------

void TPaletColorEditDlg::DrawLevelBox(TPaintBox* box, ChannelColor_t color, int current,
                                      int before) {
    // Draws the frame first, then fills the inside in two halves: current on the left, before on
    // the right. A swatch 50 wide is split at x = 25.
    QPainter p(box);
    const int w = box->width();
    const int h = box->height();
    DrawRectangle(p, 0, 0, w, h, color(0, true), std::nullopt);
    FillSolidRect(p, 1, 1, w >> 1, h - 1, color(current, false));
    FillSolidRect(p, w >> 1, 1, w - 1, h - 1, color(before, false));
}

// The right half is read from OrgColor, so it stays put for comparison while the bar moves.
void TPaletColorEditDlg::RedPaintPaint(TPaintBox* box) {
    DrawLevelBox(box, RedLevel, RedTrackBar->value(), ChannelOf(OrgColor, 0));
}
void TPaletColorEditDlg::GreenPaintPaint(TPaintBox* box) {
    DrawLevelBox(box, GreenLevel, GreenTrackBar->value(), ChannelOf(OrgColor, 1));
}
void TPaletColorEditDlg::BluePaintPaint(TPaintBox* box) {
    DrawLevelBox(box, BlueLevel, BlueTrackBar->value(), ChannelOf(OrgColor, 2));
}
void TPaletColorEditDlg::AlphaPaintPaint(TPaintBox* box) {
    DrawLevelBox(box, AlphaLevel, AlphaTrackBar->value(), ChannelOf(OrgColor, 3));
}

// Same split as in DrawLevelBox, at x = 65 for a width of 130, but with the channels mixed. Alpha
// is left out, so moving its bar does not change this sample.
void TPaletColorEditDlg::ColorImgPaintPaint(TPaintBox* box) {
    QPainter p(box);
    const int w = box->width();
    const int h = box->height();
    DrawRectangle(p, 0, 0, w, h, QColor(Qt::black), std::nullopt);
    FillSolidRect(p, 1, 1, w >> 1, h - 1,
                  QColor(RedTrackBar->value(), GreenTrackBar->value(), BlueTrackBar->value()));
    FillSolidRect(p, w >> 1, 1, w - 1, h - 1,
                  QColor(ChannelOf(OrgColor, 0), ChannelOf(OrgColor, 1), ChannelOf(OrgColor, 2)));
}
