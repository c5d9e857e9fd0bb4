#pragma once

#include <QCompleter>
#include <QString>

#include <memory>

class QLineEdit;
class QStringListModel;

// Completes folder paths in an edit box as the user types. Folders are listed on a thread
// of their own, never files and never their contents: a folder that is slow to answer (a
// hung network mount) or full of special files (/proc) cannot hold up the window. Only the
// newest request counts; what an older one finds is dropped.
class CFolderCompleter : public QCompleter {
    Q_OBJECT
public:
    explicit CFolderCompleter(QLineEdit* edit);
    ~CFolderCompleter() override;

    // The folder whose sub-folders are offered now ("" before the first listing).
    QString ListedFolder() const { return m_listed; }

    struct Shared;

signals:
    // A listing arrived and is offered.
    void listed(const QString& folder);

private:
    static void ListerLoop(std::shared_ptr<Shared> shared);
    void OnTextEdited(const QString& text);
    void OnListed(const QString& folder, const QStringList& paths);

    QLineEdit* m_edit;
    QStringListModel* m_model;
    QString m_asked;
    QString m_listed;
    std::shared_ptr<Shared> m_shared;
};

// Offers completion of folder paths in an edit box as the user types, listed off the
// main thread. false for no edit box.
bool EnableAutoComplete(QLineEdit* edit);
