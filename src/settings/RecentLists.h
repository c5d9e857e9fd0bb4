#pragma once

#include <QString>
#include <QStringList>

// A most-recently-used list of strings, newest first, kept in a settings section as the
// values "01", "02", ... (value "01" the newest).
class CRecentStringList {
public:
    CRecentStringList(const QString& section = QString(), const QString& format = QString());
    virtual ~CRecentStringList() = default;

    // Trims the text; moves an equal entry to the top or inserts it there.
    virtual void Add(const QString& text);
    virtual void RemoveAt(int index);
    virtual void Load();
    // Replaces the whole section, so an empty list leaves no section.
    virtual void Save() const;
    virtual bool IsSame(const QString& a, const QString& b) const { return a == b; }

    void Clear() { Entries.clear(); }

    QStringList Entries;
    int MaxEntries = 10;
    QString Section;
    QString ValueFormat;

private:
    QString ValueName(int position) const;
    void DropExtra();
};

// Entries compare as paths: "/a/b/" and "/a//b" are the same folder. Letter case counts,
// as it does in the file system here.
class CRecentPathList : public CRecentStringList {
public:
    using CRecentStringList::CRecentStringList;
    bool IsSame(const QString& a, const QString& b) const override;
};

// The five recent lists, loaded and saved as a group; the two "Remember" settings decide
// which are kept.
class CUserData {
public:
    CUserData();
    virtual ~CUserData() = default;
    virtual int Load();
    virtual void Save();

    void AddPageURL(const QString& url);
    void AddSiteURL(const QString& url);
    void AddFilePath(const QString& path);
    void AddOutputFolder(const QString& folder);
    void ClearRecentURLs();
    void ClearRecentFolders();

    CRecentStringList RecentPageURLs;
    CRecentStringList RecentSiteURLs;
    CRecentStringList RecentFilePaths;
    CRecentPathList RecentOutputFolders;
    CRecentStringList RecentFileNames;
};

CUserData& UserData();
