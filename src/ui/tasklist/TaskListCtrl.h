#pragma once

#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>

#include <vector>

class CCorvalaTask;
class CCorvalaTaskList;

// A small push button drawn inside a cell of the task list.
struct CCellButton {
    QRect Rect;
    QString Text;
    int Command = 0;
};

// The geometry shared by painting and hit testing. `thumbnailHeight` is the height of the
// thumbnails (rows are 5 pixels taller).
QRect RowBlockRect(const QRect& rowRect, int thumbnailHeight);
QRect DeleteCrossRect(const QRect& rowBlock);
// The buttons a row (any index of it) shows in a cell of `column`: "Browse"/"Open" under
// the source, "Open PDF" and "Show in Folder" under a converted PDF that was not merged
// away. Read from the model, as the row is painted.
std::vector<CCellButton> CellButtons(const QModelIndex& index, int column, const QRect& cell);

// The lines the Status cell of a row (any index of it) shows in `area`: its status, and
// under a failed row's status the first line of why it failed, cut to the width (the row's
// tooltip gives it whole). A status that fits on no line of its own is wrapped as it comes.
QStringList StatusCellLines(const QModelIndex& index, const QRect& area,
                            const QFontMetrics& metrics);

class CTaskListCtrl;

// Paints a whole row of the task list cell by cell (the row's rounded block is drawn in
// pieces, each clipped to its cell) and edits the PDF file name.
class CTaskListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CTaskListDelegate(CTaskListCtrl* list);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

signals:
    void renameFailed(const QString& name);

private:
    void PaintCell(QPainter* painter, const QRect& cell, const QModelIndex& index) const;
    CTaskListCtrl* m_list;
};

// The task list of a view: one tall row per task with its state, thumbnail, source, PDF,
// size and status, buttons inside the cells and a delete cross on the row under the
// pointer. It holds no task logic: commands go to the view through the signals.
class CTaskListCtrl : public QTableView {
    Q_OBJECT
public:
    explicit CTaskListCtrl(QWidget* parent = nullptr);
    void SetTaskList(CCorvalaTaskList* list);
    CCorvalaTaskList* TaskList() const { return m_list; }

    // The row under the pointer, or -1.
    int HotRow() const { return m_hotRow; }
    // The command of the cell button (or delete cross) at a point of the viewport, 0 for
    // none; `row` gets its row.
    int HitTest(const QPoint& pos, int* row = nullptr) const;
    // The rectangle of a whole row in viewport coordinates.
    QRect RowRect(int row) const;
    // The selected rows from the top.
    QList<int> SelectedRows() const;
    int FirstSelectedRow() const;
    void SelectOnly(int row);
    // Selects the rows from `first` to `last` alone, the last one current and in sight.
    void SelectRowRange(int first, int last);
    int ThumbnailHeight() const;
    bool IsEditing() const { return state() == EditingState; }
    // The line shown in the middle of an empty list: how to add to it.
    void SetPlaceholderText(const QString& text);
    QString PlaceholderText() const { return m_placeholder; }
    // Brings the row into view (the row being converted), unless the user has scrolled
    // the list since FollowFromNow(): then it stays where the user put it.
    void Follow(int row);
    void FollowFromNow() { m_userScrolled = false; }

signals:
    // A cell button was clicked: command and task (delivered queued, as posted).
    void taskCommand(int command, CCorvalaTask* task);
    // A command for the view (keys, double-click).
    void command(int id);
    // The context menu is wanted at `globalPos`.
    void contextMenuWanted(const QPoint& globalPos);
    void statusPrompt(const QString& text);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Home and End go to the first and last row, as in a list.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    int sizeHintForColumn(int column) const override;
    void paintEvent(QPaintEvent* event) override;
    // The focus mark follows the focus and the current row.
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    // In a narrow window the page and PDF columns give way, so that the size and status
    // stay in sight; the widths the user set come back when there is room again.
    void resizeEvent(QResizeEvent* event) override;

private:
    void SetHotRow(int row);
    void OnSectionResized(int column, int oldSize, int newSize);

    QPointer<CCorvalaTaskList> m_list;
    int m_hotRow = -1;
    int m_pressedRow = -1;
    int m_pressedCommand = 0;
    QString m_prompt;
    QString m_placeholder;
    bool m_userScrolled = false;
    bool m_fitting = false; // widths set to fit, not by the user
    void FitColumns();
};
