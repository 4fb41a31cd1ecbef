/*
 * Maps registry-style keys and values onto QSettings entries. OpenKey turns a key into a group
 * path and keeps it in CurrentKey; the read and write methods then build their full entry name
 * from it through Path. Raw bytes and text are told apart by the stored type, and reading one as
 * the other raises ERegistryException.
 */
#include "platform/Registry.h"

#include <cstring>

#include <QByteArray>
#include <QSettings>
#include <QVariant>

namespace {

// The program's own root; everything outside it lives under its full path.
const QString RootKey = QStringLiteral("Software/NORVIK/KOVA");

// A registry path as a settings group: forward slashes, no empty parts, the root cut off.
QString GroupOf(const QString& key) {
    QString path = key;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    path = parts.join(QLatin1Char('/'));
    if (path.compare(RootKey, Qt::CaseInsensitive) == 0)
        return QString();
    // The added slash keeps a sibling such as "Software/NORVIK/KOVA2" from losing part of its
    // name; keys outside the root keep their full path.
    if (path.startsWith(RootKey + QLatin1Char('/'), Qt::CaseInsensitive))
        return path.mid(RootKey.size() + 1);
    return path;
}

QString Join(const QString& a, const QString& b) {
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    return a + QLatin1Char('/') + b;
}

bool IsBytes(const QVariant& value) {
    return value.typeId() == QMetaType::QByteArray;
}

std::string Invalid(const QString& name) {
    return "Invalid data type for '" + name.toStdString() + "'";
}

} // namespace

Registry::Registry()
    : Settings(std::make_unique<QSettings>(QStringLiteral("NORVIK"), QStringLiteral("KOVA"))) {}

Registry::~Registry() = default;

bool Registry::OpenKey(const QString& key, bool canCreate) {
    const QString group = GroupOf(key);
    // The root opens even when it holds nothing. For other keys allKeys also lists values in
    // subgroups, so a key with only filled subkeys counts as existing.
    if (!canCreate && !group.isEmpty()) {
        Settings->beginGroup(group);
        const bool exists = !Settings->allKeys().isEmpty();
        Settings->endGroup();
        if (!exists)
            return false;
    }
    // The key is taken from the root, not from the key open before, and a failed open leaves that
    // one current. Nothing is written here, even with canCreate.
    CurrentKey = group;
    return true;
}

void Registry::CloseKey() {
    Settings->sync();
    CurrentKey.clear();
}

QString Registry::Path(const QString& section, const QString& name) const {
    // With "A" open, section "B\C" and name "d" give "A/B/C/d"; empty parts add no slash.
    return Join(Join(CurrentKey, GroupOf(section)), name);
}

bool Registry::ValueExists(const QString& name) const {
    return Settings->contains(Path(QString(), name));
}

int Registry::ReadBinaryData(const QString& name, void* buffer, int size) const {
    const QVariant value = Settings->value(Path(QString(), name));
    if (!value.isValid())
        return 0;
    if (!IsBytes(value))
        throw ERegistryException(Invalid(name));
    const QByteArray bytes = value.toByteArray();
    // Checked before the copy, so a value that is too large leaves the buffer untouched instead of
    // being cut short.
    if (size < 0 || bytes.size() > size)
        throw ERegistryException(Invalid(name));
    if (!bytes.isEmpty())
        std::memcpy(buffer, bytes.constData(), std::size_t(bytes.size()));
    return int(bytes.size());
}

void Registry::WriteBinaryData(const QString& name, const void* buffer, int size) {
    // A size of zero or less stores an empty value, which exists but reads back as size 0, just
    // like a missing one.
    const QByteArray bytes(static_cast<const char*>(buffer), size > 0 ? size : 0);
    Settings->setValue(Path(QString(), name), bytes);
}

QString Registry::ReadString(const QString& section, const QString& name,
                             const QString& def) const {
    const QVariant value = Settings->value(Path(section, name));
    if (!value.isValid())
        return def;
    if (IsBytes(value))
        throw ERegistryException(Invalid(name));
    return value.toString();
}

void Registry::WriteString(const QString& section, const QString& name, const QString& value) {
    Settings->setValue(Path(section, name), value);
}

bool Registry::ReadBool(const QString& section, const QString& name, bool def) const {
    bool ok = false;
    // A raw-bytes value raises through ReadString rather than giving def.
    const int number = ReadString(section, name, QString()).toInt(&ok);
    return ok ? number != 0 : def;
}

void Registry::WriteBool(const QString& section, const QString& name, bool value) {
    WriteString(section, name, value ? QStringLiteral("1") : QStringLiteral("0"));
}
