/*
 * Shows the properties of a view's image in a modal dialog: file name, colour type, size, pixel
 * format and palette data. The constructor builds the fixed parts once, with a dash in each value
 * label. ShowInfo then refills those labels from the view's image on each call, refits the dialog
 * to the new texts and runs it. The two format functions turn numeric codes into the texts shown.
 */
#include "dialogs/ImageInfo.h"

#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "app/PixelView.h"
#include "controls/PixelImage.h"
#include "image/CLUT.h"
#include "image/PixelData.h"
#include "platform/Messages.h"

TImageInfoForm* ImageInfoForm = nullptr;

namespace {

// The smallest size the dialog normally takes; longer texts can only enlarge it, though a small
// screen may still cut it down in ShowInfo.
const QSize DesignedSize(495, 179);

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    // File names are shown as they are, never as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

TImageInfoForm::TImageInfoForm(QWidget* owner) : TForm(owner) {
    setObjectName(QStringLiteral("ImageInfoForm"));
    setWindowTitle(QStringLiteral("Image Properties"));
    Position = poMainFormCenter;

    ClientPanel = new QFrame(this);
    ClientPanel->setObjectName(QStringLiteral("ClientPanel"));
    ClientPanel->setFrameStyle(QFrame::Box | QFrame::Plain);
    ClientPanel->setAutoFillBackground(true);
    ClientPanel->setBackgroundRole(QPalette::Base);

    // Tag and Value are references to the form's own label pointers, so the loop below sets the
    // members themselves through each row.
    struct Row {
        QLabel*& Tag;
        const char* TagName;
        const char* Caption;
        QLabel*& Value;
        const char* ValueName;
    };
    // The order here is the order of the rows in the grid, from top to bottom.
    const Row rows[] = {
        {FileNameTag, "FileNameTag", "FileName:", FileNameLabel, "FileNameLabel"},
        {TypeTag, "TypeTag", "Type:", TypeLabel, "TypeLabel"},
        {WidthTag, "WidthTag", "Width:", WidthLabel, "WidthLabel"},
        {Label1, "Label1", "Height:", HeightLabel, "HeightLabel"},
        {ColorDepthTag, "ColorDepthTag", "Color Count:", ColorDepthLabel, "ColorDepthLabel"},
        {NumPaletTag, "NumPaletTag", "Palette:", NumPaletLabel, "NumPaletLabel"},
        {PaletColorDepthTag, "PaletColorDepthTag", "Palette Color Format:", PaletColorDepthLabel,
         "PaletColorDepthLabel"},
    };
    auto* grid = new QGridLayout(ClientPanel);
    grid->setContentsMargins(10, 8, 10, 8);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    int line = 0;
    for (const Row& row : rows) {
        row.Tag = MakeLabel(ClientPanel, row.TagName, QString::fromLatin1(row.Caption));
        row.Tag->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row.Value = MakeLabel(ClientPanel, row.ValueName, QStringLiteral("-"));
        grid->addWidget(row.Tag, line, 0);
        grid->addWidget(row.Value, line, 1);
        ++line;
    }
    grid->setColumnStretch(1, 1);
    // After the loop line is 7, one past the last filled row, so this empty row takes the spare
    // height and the texts stay together at the top.
    grid->setRowStretch(line, 1);
    // A long path widens the dialog up to the screen, not beyond it.
    FileNameLabel->setMinimumWidth(120);

    BottomPanel = new QFrame(this);
    BottomPanel->setObjectName(QStringLiteral("BottomPanel"));
    CloseButton = new QPushButton(QStringLiteral("Close(&C)"), BottomPanel);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    auto* bottom = new QHBoxLayout(BottomPanel);
    bottom->setContentsMargins(0, 6, 0, 0);
    bottom->addStretch(1);
    bottom->addWidget(CloseButton);

    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(6, 6, 6, 6);
    top->setSpacing(0);
    top->addWidget(ClientPanel, 1);
    top->addWidget(BottomPanel);

    SetDefaultButton(CloseButton);
    BindButton(CloseButton, mrNone, [this] { CloseButtonClick(); });
    SetActiveControl(CloseButton);

    setFixedSize(DesignedSize.expandedTo(minimumSizeHint()));
}

int TImageInfoForm::ShowInfo(TPixelViewForm* view) {
    // A missing view, a view without its control and a control without an image all end the same
    // way: mrNone is returned and no dialog appears.
    PixelData_t* image = view && view->PixelImage ? view->PixelImage->GetPixelData() : nullptr;
    if (!image)
        return mrNone;
    FileNameLabel->setText(view->FileName.isEmpty() ? QStringLiteral("<新規ファイル>")
                                                    : view->FileName);
    FileNameLabel->setToolTip(view->FileName);

    // The presence of a palette alone decides the type shown; without one the palette rows are
    // greyed out and get fixed texts, so nothing remains from an earlier indexed image.
    const bool indexed = image->CLUT != nullptr;
    for (QLabel* label : {NumPaletTag, NumPaletLabel, PaletColorDepthTag, PaletColorDepthLabel})
        label->setEnabled(indexed);
    if (indexed) {
        TypeLabel->setText(QStringLiteral("インデックスカラー"));
        NumPaletLabel->setText(QString::number(view->PixelImage->GetPaletCount()));
        PaletColorDepthLabel->setText(GetCLUTFormatText(image->CLUT->Format));
    } else {
        TypeLabel->setText(QStringLiteral("ダイレクトカラー"));
        NumPaletLabel->setText(QStringLiteral("0"));
        PaletColorDepthLabel->setText(QStringLiteral("なし"));
    }
    WidthLabel->setText(QString::number(image->Width));
    HeightLabel->setText(QString::number(image->Height));
    ColorDepthLabel->setText(GetPixelFormatText(image->Format));

    // Sized for this image's texts each time, so a long name of the last one does not stay.
    ClientPanel->layout()->invalidate();
    ClientPanel->updateGeometry();
    // The outer layout caches the panel's size hint as well, so it must be invalidated before
    // sizeHint is read on the next line.
    layout()->invalidate();
    // Grows first and is then limited to the screen: on an 800 x 600 available area a hint 900
    // wide is cut to 760, which leaves 40 pixels across and 80 down.
    QSize size = DesignedSize.expandedTo(sizeHint());
    if (QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() - QSize(40, 80));
    // The minimum is applied last and so wins over the screen limit. A long path does not raise
    // it, because the file name label's explicit minimum of 120 pixels replaces the width of its
    // text.
    setFixedSize(size.expandedTo(minimumSizeHint()));
    return ShowModal();
}

void TImageInfoForm::CloseButtonClick() {
    SetModalResult(mrOk);
}

// Only the low byte of code counts, read as signed: 257 reads as 1, and 255 becomes -1 and gives
// the unknown text, as does 0.
QString TImageInfoForm::GetCLUTFormatText(int code) {
    switch (static_cast<signed char>(code)) {
    case 1:
        return QStringLiteral("24ビット(8:8:8:0 1600万色αチャンネル無し)");
    case 2:
        return QStringLiteral("32ビット(8:8:8:8 1600万色αチャンネル256階調)");
    case 3:
        return QStringLiteral("16ビット(5:5:5:1 32768色αチャンネル2階調)");
    case 4:
        return QStringLiteral("16ビット(4:4:4:4 4096色αチャンネル16階調)");
    case 5:
        return QStringLiteral("16ビット(5:6:5:0 65536色αチャンネル無し)");
    default:
        return QStringLiteral("不明");
    }
}

QString TImageInfoForm::GetPixelFormatText(int code) {
    // Formats 1 to 3 read as the palette entry formats of the same codes.
    switch (static_cast<signed char>(code)) {
    // Codes 4 and 5 must be caught before the fallback, since the palette table gives them other
    // meanings: 4 is 8-bit indexed here but 4:4:4:4 there.
    case 4:
        return QStringLiteral("8ビット(256色)");
    case 5:
        return QStringLiteral("4ビット(16色)");
    default:
        return GetCLUTFormatText(code);
    }
}
