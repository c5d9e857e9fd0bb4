#pragma once

#include "record/TaskRecord.h"
#include "ui/controls/RecentComboBox.h"

#include <QWidget>

class CCorvalaCommonOptions;
class QCheckBox;
class QComboBox;
class QLabel;
class QMimeData;
class QPushButton;

// The output options of a view's task list along its bottom edge: the folder the PDFs go
// to, whether a run's PDFs are merged into one PDF and under which name, (HTML files)
// whether each PDF is saved beside its source, and (web sites) whether a crawl keeps below
// its start page's folder.
class CCorvalaOptionsBar : public QWidget {
    Q_OBJECT
public:
    explicit CCorvalaOptionsBar(TaskListMode mode, QWidget* parent = nullptr);
    explicit CCorvalaOptionsBar(bool htmlMode, QWidget* parent = nullptr)
        : CCorvalaOptionsBar(htmlMode ? TaskListMode::HTML2PDF : TaskListMode::Page2PDF, parent) {}
    ~CCorvalaOptionsBar() override;

    // Fails with "You must select an output folder!" when the folder box is empty.
    bool Validate();
    // Reads the controls, validates, fills `options` and stores the values. false: the run
    // must not start.
    bool Commit(CCorvalaCommonOptions& options);
    // Disables every control while the list runs; afterwards the check box rules apply.
    void EnableForRun(bool running);
    void FillCommonOptions(CCorvalaCommonOptions& options) const;
    // Remembers the folder in the recent output folders and the check boxes in the settings.
    void Store();

    QString OutputFolder() const;
    void SetOutputFolder(const QString& folder);
    QString SingleFileNameText() const;
    void SetSingleFileNameText(const QString& name);
    // A merged file's name at the top of the name box's list, selected.
    void PutSingleFileNameOnTop(const QString& name);
    bool SaveAsSingle() const;
    void SetSaveAsSingle(bool single);
    bool SaveToSourceFolder() const;
    bool UnderStartFolder() const;

    QComboBox* FolderBox() const { return m_folderBox; }
    QComboBox* NameBox() const { return m_nameBox; }
    QCheckBox* SingleCheck() const { return m_singleCheck; }
    QCheckBox* SourceFolderCheck() const { return m_sourceCheck; }
    QCheckBox* UnderStartFolderCheck() const { return m_underStartCheck; }
    QPushButton* ChooseButton() const { return m_choose; }
    QPushButton* OpenButton() const { return m_open; }
    QPushButton* OpenPdfButton() const { return m_openPdf; }

    // Dropped items: the first folder among them becomes the output folder. true if taken.
    bool DropFolder(const QMimeData* mime);

signals:
    // " Save as a single PDF" was switched.
    void singleOptionChanged();
    // The merged-name box was edited by the user.
    void singleFileNameEdited(const QString& text);
    void openMergedPdf();

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ApplySingleRule();
    void ApplySourceFolderRule();
    void FillFolderBox();
    void ChooseFolder();
    void OpenFolder();
    void PutFolderOnTop(const QString& folder);

    TaskListMode m_mode;
    bool m_html;
    bool m_running = false;
    QLabel* m_label;
    CRecentComboBox* m_folderBox;
    QPushButton* m_choose;
    QPushButton* m_open;
    QCheckBox* m_sourceCheck = nullptr;
    QCheckBox* m_underStartCheck = nullptr;
    QCheckBox* m_singleCheck;
    QComboBox* m_nameBox;
    QPushButton* m_openPdf;
};
