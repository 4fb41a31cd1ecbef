#pragma once
// The user's settings, kept by key and value name as in the registry: the keys below
// "Software\NORVIK\KOVA" become groups of the settings of organisation "NORVIK", application
// "KOVA" ("Software\NORVIK\KOVA\WindowPlacement", value "data" is "WindowPlacement/data").
#include <memory>
#include <stdexcept>
#include <string>

#include <QString>

class QSettings;

// A stored value of the wrong kind or size.
class ERegistryException : public std::runtime_error {
public:
    explicit ERegistryException(const std::string& message) : std::runtime_error(message) {}
};

class Registry {
public:
    Registry();
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // Makes key (a path with backslashes, from the user's root) the current key; without
    // canCreate only a key that holds values opens. False when it does not open.
    bool OpenKey(const QString& key, bool canCreate);
    void CloseKey();
    bool ValueExists(const QString& name) const;

    // Copies a raw-bytes value of the current key into buffer and gives its size; 0 for a
    // missing value. Raises ERegistryException for a text value or one larger than size.
    int ReadBinaryData(const QString& name, void* buffer, int size) const;
    void WriteBinaryData(const QString& name, const void* buffer, int size);

    // Values of the subkey section of the current key (of the root when none is open).
    // ReadString gives def for a missing value and raises ERegistryException for raw bytes.
    QString ReadString(const QString& section, const QString& name, const QString& def) const;
    void WriteString(const QString& section, const QString& name, const QString& value);
    // A text that is an integer: true when not 0; def when missing, empty or no integer.
    bool ReadBool(const QString& section, const QString& name, bool def) const;
    void WriteBool(const QString& section, const QString& name, bool value);

private:
    QString Path(const QString& section, const QString& name) const;

    std::unique_ptr<QSettings> Settings;
    QString CurrentKey; // settings group of the open key; empty for the root
};
