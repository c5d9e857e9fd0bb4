#pragma once

#include <QDialog>
#include <QWidget>

#include <atomic>
#include <thread>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

// Page "General": the update check, the recent lists and the file-exists policy.
class CSettingsPage1 : public QWidget {
    Q_OBJECT
public:
    explicit CSettingsPage1(QWidget* parent = nullptr);
    // Stores the page's values; a "Remember" box cleared empties and saves its lists.
    void Apply();
    bool WasShown() const { return m_shown; }

    QCheckBox* AutoCheckBox() const { return m_autoCheck; }
    QCheckBox* RememberURLsBox() const { return m_rememberURLs; }
    QPushButton* ClearURLsButton() const { return m_clearURLs; }
    QCheckBox* RememberFoldersBox() const { return m_rememberFolders; }
    QPushButton* ClearFoldersButton() const { return m_clearFolders; }
    // 0 "Prompt", 1 new name, 2 overwrite, 3 skip.
    int OverwriteIndex() const;
    QRadioButton* OverwriteRadio(int index) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void UpdateButtons();

    QCheckBox* m_autoCheck = nullptr;
    QCheckBox* m_rememberURLs = nullptr;
    QPushButton* m_clearURLs = nullptr;
    QCheckBox* m_rememberFolders = nullptr;
    QPushButton* m_clearFolders = nullptr;
    QButtonGroup* m_overwrite = nullptr;
    bool m_shown = false;
};

// Page "Internet": how to connect, and a test of the values on the page.
class CSettingsPage2 : public QWidget {
    Q_OBJECT
public:
    explicit CSettingsPage2(QWidget* parent = nullptr);
    ~CSettingsPage2() override;
    void Apply();
    bool WasShown() const { return m_shown; }

    // The connection type the radios say: 0, 1 or 2.
    int ConnectionType() const;
    QRadioButton* ConnectionRadio(int type) const;
    QLineEdit* ServerEdit() const { return m_server; }
    QLineEdit* PortEdit() const { return m_port; }
    QPushButton* TestButton() const { return m_test; }
    bool IsTesting() const { return m_tester.joinable(); }

signals:
    // The connection test has ended and its message was shown.
    void testFinished(bool succeeded);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void UpdateProxyFields();
    void StartTest();
    void OnTestEnded(bool succeeded, const QString& reason);

    QButtonGroup* m_connection = nullptr;
    QLabel* m_serverLabel = nullptr;
    QLineEdit* m_server = nullptr;
    QLabel* m_portLabel = nullptr;
    QLineEdit* m_port = nullptr;
    QPushButton* m_test = nullptr;
    QLineEdit* m_maxTasks = nullptr;
    bool m_shown = false;
    std::thread m_tester;
    std::atomic<int> m_cancelTest{0};
};

// The "Settings" sheet of "App Settings...". OK stores the values of every page that was
// shown; the caller saves the settings and recent lists.
class CSettingsSheet : public QDialog {
    Q_OBJECT
public:
    explicit CSettingsSheet(QWidget* parent = nullptr);
    void accept() override;

    QTabWidget* Tabs() const { return m_tabs; }
    CSettingsPage1* General() const { return m_general; }
    CSettingsPage2* Internet() const { return m_internet; }

private:
    QTabWidget* m_tabs = nullptr;
    CSettingsPage1* m_general = nullptr;
    CSettingsPage2* m_internet = nullptr;
};
