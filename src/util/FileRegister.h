#pragma once

#include <QString>

// Registers a file extension for this program the freedesktop way: a shared-mime-info
// package that gives the extension a MIME type, a desktop entry that opens such files
// with the program, and the default-application choice in mimeapps.list, all under the
// user's own data and config folders.
class CFileRegister {
public:
    CFileRegister(const QString& extension, const QString& progId, const QString& description,
                  int iconIndex);
    virtual ~CFileRegister() = default;

    virtual bool IsAssociated() const;
    // `previous` receives the desktop entry that opened the type before.
    virtual bool Associate(QString* previous = nullptr);
    // Gives the type back to `previous` (or to nobody); 0 when it was not ours.
    virtual int Unassociate(const QString& previous);
    virtual bool IsProgIDRegistered() const;
    virtual int RegisterProgID(const QString& executablePath);
    virtual int UnregisterProgID();
    // An installed desktop entry (a package's, named `entryName`) opens the type from now
    // on: the per-user entry and MIME type written earlier go, and a default that named
    // them names that entry.
    void HandOverTo(const QString& entryName);

    QString MimeType() const;
    QString DesktopEntryName() const;
    QString DesktopEntryPath() const;
    QString MimePackagePath() const;
    static QString MimeAppsListPath();

private:
    bool IsUsable() const { return !m_extension.isEmpty() && !m_progId.isEmpty(); }

    QString m_extension;
    QString m_progId;
    QString m_description;
    int m_iconIndex;
};

// The path of the desktop entry `entryName` ("com.example.App.desktop") where the desktop
// looks for applications (the user's own folder, then the system's), or "".
QString FindDesktopEntry(const QString& entryName);

// The program's own ProgID for an extension: "Tarnwell.Corvala.download".
QString MakeProgID(const QString& extension);

// Quotes a path for the Exec key of a desktop entry.
QString QuoteDesktopExecArgument(const QString& argument);
