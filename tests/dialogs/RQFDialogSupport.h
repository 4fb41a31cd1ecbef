#pragma once
// The three RQF save dialogs and a data module for one test, with the settings in a temporary
// folder, and headers as a new image's or a file's would be.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QSettings>
#include <QTemporaryDir>

#include "app/AppDAT.h"
#include "dialogs/RQFDetailOpt.h"
#include "dialogs/RQFDirectColorOpt.h"
#include "dialogs/RQFIndexColorOpt.h"
#include "dialogs/RQFOption.h"
#include "platform/Form.h"

class RQFDialogTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, Dir.path());
        DM = std::make_unique<TAppDM>(nullptr);
        Direct = std::make_unique<TRQFDirectColorOptDlg>();
        Index = std::make_unique<TRQFIndexColorOptDlg>();
        Detail = std::make_unique<TRQFDetailOptDlg>();
        AppDM = DM.get();
        RQFDirectColorOptDlg = Direct.get();
        RQFIndexColorOptDlg = Index.get();
        RQFDetailOptDlg = Detail.get();
    }
    void TearDown() override {
        SetModalHook({});
        RQFDirectColorOptDlg = nullptr;
        RQFIndexColorOptDlg = nullptr;
        RQFDetailOptDlg = nullptr;
        AppDM = nullptr;
    }

    // A header as MakeRQFHeader gives it for an image without a stored one.
    static RQFHeader_t NewHeader(u8 pixelFormat, u8 clutFormat = 0) {
        RQFHeader_t h;
        std::memset(&h, 0, sizeof h);
        h.FileID = 2;
        std::memcpy(h.FormatID, "RQF0", 4);
        h.Width = 16;
        h.Height = 8;
        h.PixelFormat = pixelFormat;
        h.CLUTFormat = clutFormat;
        h.WrapMode = RQF_WRAP_UNUSED;
        return h;
    }
    static QByteArray CommentOf(const RQFHeader_t& h) {
        return QByteArray(reinterpret_cast<const char*>(h.Comment), RQF_COMMENT_SIZE);
    }
    static void SetComment(RQFHeader_t* h, const QByteArray& bytes) {
        std::memset(h->Comment, 0, RQF_COMMENT_SIZE);
        std::memcpy(h->Comment, bytes.constData(), std::size_t(bytes.size()));
    }
    // bytes followed by zeros up to 28.
    static QByteArray Padded(const QByteArray& bytes) {
        QByteArray b = bytes;
        b.append(QByteArray(RQF_COMMENT_SIZE - b.size(), '\0'));
        return b;
    }

    QTemporaryDir Dir;
    std::unique_ptr<TAppDM> DM;
    std::unique_ptr<TRQFDirectColorOptDlg> Direct;
    std::unique_ptr<TRQFIndexColorOptDlg> Index;
    std::unique_ptr<TRQFDetailOptDlg> Detail;
};
