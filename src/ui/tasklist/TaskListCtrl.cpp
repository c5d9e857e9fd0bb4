/*
 * Draws the task rows as rounded blocks with icons, thumbnails, wrapped text and buttons, and
 * turns mouse and keyboard input on them into command signals. The buttons and the delete cross
 * are painted, not widgets: the same rectangle functions serve the delegate's painting and the
 * list's HitTest, so a change there moves picture and clickable area together. The list holds the
 * hot row, which the delegate reads back while painting, and the pending press, which lasts from
 * button down to release. Column widths come from the settings when SetTaskList attaches the
 * model, and are squeezed to the window on each resize without overwriting the stored ones.
 */
#include "TaskListCtrl.h"
#include "util/PathUtil.h"

#include "settings/AppSettings.h"
#include "tasks/TaskList.h"
#include "ui/common/AppData.h"
#include "ui/common/Commands.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleOptionHeaderV2>
#include <QTextLayout>
#include <QTimer>

namespace {

// TextArea keeps 21 pixels free at the foot of a cell for this height plus a gap of 2, so the two
// must change together.
constexpr int kButtonHeight = 19;

// The same row's value in another column.
QVariant RowData(const QModelIndex& index, int column, int role = Qt::DisplayRole) {
    return index.sibling(index.row(), column).data(role);
}

// In a cell 100 high starting at 0, the text takes 4 to 74 and ButtonRow takes 77 to 95. The room
// for buttons is left free even in columns that have none.
QRect TextArea(const QRect& cell) {
    return cell.adjusted(4, 4, -4, -4 - 21);
}

// QRect::bottom() is the last row inside the rectangle, hence the + 1 when the top is counted back
// from it.
QRect ButtonRow(const QRect& cell) {
    const QRect narrowed = cell.adjusted(4, 4, -4, -4);
    return QRect(narrowed.left(), narrowed.bottom() - kButtonHeight + 1, narrowed.width(),
                 kButtonHeight);
}

// Word-wrapped text that ends in an ellipsis when it does not fit.
void DrawWrapped(QPainter* painter, const QRect& area, const QString& text) {
    if (text.isEmpty() || area.width() <= 0 || area.height() <= 0)
        return;
    // The layout only finds the line breaks; each line is drawn as plain text with the painter's
    // own pen and font.
    const QFontMetrics metrics = painter->fontMetrics();
    QTextLayout layout(text, painter->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int y = area.top();
    const int lineHeight = metrics.lineSpacing();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(area.width());
        const bool lastFitting = y + 2 * lineHeight > area.bottom() + 1;
        if (lastFitting) {
            // The last line gets all the remaining text, not just its own part, so that elidedText
            // sees the overflow and adds the ellipsis; when the rest fits, it comes back
            // unchanged.
            const QString rest = text.mid(line.textStart());
            painter->drawText(QRect(area.left(), y, area.width(), lineHeight),
                              Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                              metrics.elidedText(rest, Qt::ElideRight, area.width()));
            break;
        }
        painter->drawText(QRect(area.left(), y, area.width(), lineHeight),
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                          text.mid(line.textStart(), line.textLength()));
        y += lineHeight;
    }
    layout.endLayout();
}

void DrawSingleLine(QPainter* painter, const QRect& area, const QString& text, int align) {
    painter->drawText(area, align | Qt::AlignTop | Qt::TextSingleLine,
                      painter->fontMetrics().elidedText(text, Qt::ElideRight, area.width()));
}

// Colours come from the palette, each with the text colour that belongs to it, so a dark
// colour scheme stays readable.
void DrawButton(QPainter* painter, const CCellButton& button, const QPalette& palette) {
    const QRect r = button.Rect;
    // CellButtons cuts buttons off at the cell's edge, so a very narrow remnant can arrive here;
    // below 12 pixels the rounded face is left out.
    if (r.width() >= 12) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QColor face = palette.color(QPalette::Button);
        QLinearGradient fill(r.topLeft(), r.bottomLeft());
        fill.setColorAt(0, face.lighter(106));
        fill.setColorAt(1, face.darker(104));
        painter->setPen(palette.color(QPalette::Mid));
        painter->setBrush(fill);
        // The half-pixel inset puts the one-pixel outline on pixel centres, which keeps it sharp
        // under antialiasing and inside the button's rectangle.
        painter->drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        painter->restore();
    }
    painter->save();
    painter->setPen(palette.color(QPalette::ButtonText));
    painter->drawText(r, Qt::AlignCenter | Qt::TextSingleLine,
                      painter->fontMetrics().elidedText(button.Text, Qt::ElideRight, r.width()));
    painter->restore();
}

// The rounded block behind a row: normal, under the pointer, or selected (filled with the
// palette's highlight).
void DrawRowSkin(QPainter* painter, const QRect& block, bool selected, bool hot,
                 const QPalette& palette) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QColor highlight = palette.color(QPalette::Highlight);
    QColor edge = palette.color(QPalette::Midlight);
    QColor fill = palette.color(QPalette::Base);
    qreal width = 1;
    if (selected) {
        edge = highlight.darker(115);
        fill = highlight;
    } else if (hot) {
        edge = highlight;
        width = 1.5;
    }
    painter->setPen(QPen(edge, width));
    painter->setBrush(fill);
    // A pen is drawn half on each side of its path. Moving the path in by half the width (0.75 for
    // the hot edge of 1.5) keeps the outline inside the block.
    const qreal inset = width / 2;
    painter->drawRoundedRect(QRectF(block).adjusted(inset, inset, -inset, -inset), 6, 6);
    painter->restore();
}

// A view of the thumbnail's pixels (no copy): valid while `thumbnail` lives.
QImage ThumbnailImage(const CThumbnail& thumbnail) {
    // The size is checked before the buffer is handed over, because QImage would read past the end
    // of a short one. The product is computed as qsizetype, so that large dimensions do not
    // overflow int.
    if (thumbnail.IsNull() ||
        thumbnail.Rgb.size() < qsizetype(thumbnail.Width) * thumbnail.Height * 3)
        return QImage();
    // The bytes per line are given because the rows are packed: QImage otherwise expects each row
    // to start on a multiple of 4 bytes, and 99 pixels take 297 bytes, not 300.
    return QImage(reinterpret_cast<const uchar*>(thumbnail.Rgb.constData()), thumbnail.Width,
                  thumbnail.Height, thumbnail.Width * 3, QImage::Format_RGB888);
}

// The headings sit a letter's width inside their sections, so that a right-aligned one
// ("File Size") and the left-aligned one after it ("Status") never run together.
class CHeaderStyle : public QProxyStyle {
public:
    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget) const override {
        QRect rect = QProxyStyle::subElementRect(element, option, widget);
        if (element == SE_HeaderLabel && widget) {
            const int room = widget->fontMetrics().horizontalAdvance(u'x');
            // A narrow section keeps its full label rectangle. With an "x" 7 pixels wide, a label
            // of 28 stays as it is, while one of 29 shrinks to 15.
            if (rect.width() > 4 * room)
                rect.adjust(room, 0, -room, 0);
        }
        return rect;
    }
    // Common styles place the label with their own rectangle, not a proxy's: the heading
    // is drawn here from the section and the label (the list sorts by no column, so
    // there is no sort mark to draw).
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
        if (element != CE_Header || !header) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        painter->save();
        // Intersecting keeps the clip the header view has already set, and stops a heading from
        // painting into its neighbour.
        painter->setClipRect(option->rect, Qt::IntersectClip);
        QProxyStyle::drawControl(CE_HeaderSection, header, painter, widget);
        // The label needs a rectangle of its own, so the option is copied rather than changed. The
        // V2 fields are carried over when the caller supplied them and otherwise keep their
        // defaults.
        QStyleOptionHeaderV2 label;
        if (const auto* v2 = qstyleoption_cast<const QStyleOptionHeaderV2*>(option))
            label = *v2;
        else
            static_cast<QStyleOptionHeader&>(label) = *header;
        label.rect = subElementRect(SE_HeaderLabel, header, widget);
        if (label.rect.isValid())
            QProxyStyle::drawControl(CE_HeaderLabel, &label, painter, widget);
        painter->restore();
    }
};

} // namespace

// A cell button as wide as its text needs in the list's font, and never narrower than the
// width it has at the usual font size.
static int ButtonWidth(const QString& text, int least) {
    // The 14 pixels are the margins, 7 on each side of the centred text. A text 30 wide asks for
    // 44, and a `least` of 56 then decides.
    return std::max(least, QFontMetrics(AppData().NormalFont).horizontalAdvance(text) + 14);
}

// The rows are ThumbnailHeight() + 5 high and the block takes 4 of those 5. For a thumbnail height
// of 100, the block is 104 in a row of 105, which leaves one pixel between neighbouring blocks.
QRect RowBlockRect(const QRect& rowRect, int thumbnailHeight) {
    const int height = thumbnailHeight + 4;
    const int top = rowRect.top() + (rowRect.height() - height) / 2;
    return QRect(rowRect.left() + 4, top, rowRect.width() - 8, height);
}

// A square of 24 pixels in the block's top right corner, 2 pixels in from the edges. A block whose
// right edge is 795 gives an inner right of 793 and a cross from 770 to 793.
QRect DeleteCrossRect(const QRect& rowBlock) {
    const QRect inner = rowBlock.adjusted(2, 2, -2, -2);
    return QRect(inner.right() - 24 + 1, inner.top(), 24, 24);
}

// Gives the buttons of `column` in the row of `index`; `index` may stand in another column, as it
// does when HitTest passes column 0. The result depends only on the model and `cell`, so painting
// and hit testing agree as long as both pass the same cell rectangle.
std::vector<CCellButton> CellButtons(const QModelIndex& index, int column, const QRect& cell) {
    std::vector<CCellButton> buttons;
    // At a width of 8 the margins of 4 on each side leave nothing to put a button in.
    if (cell.width() <= 8 || !index.isValid())
        return buttons;
    const QRect row = ButtonRow(cell);
    const uint32_t flags = RowData(index, column, CCorvalaTaskList::OptionFlagsRole).toUInt();
    const bool completed = RowData(index, column, CCorvalaTaskList::CompletedRole).toBool();
    if (column == CCorvalaTaskList::ColSource &&
        !RowData(index, CCorvalaTaskList::ColSource).toString().isEmpty()) {
        const QString text =
            (flags & kOptionLocalFile) ? QStringLiteral("Open") : QStringLiteral("Browse");
        buttons.push_back({QRect(row.left(), row.top(), ButtonWidth(text, 56), kButtonHeight), text,
                           Cmd::OpenWebPage});
    } else if (column == CCorvalaTaskList::ColPdf && !(flags & kOptionSingleFile) && completed) {
        const QString open = QStringLiteral("Open PDF");
        const QString show = QStringLiteral("Show in Folder");
        const int openWidth = ButtonWidth(open, 68);
        buttons.push_back(
            {QRect(row.left(), row.top(), openWidth, kButtonHeight), open, Cmd::OpenPdf});
        buttons.push_back(
            {QRect(row.left() + openWidth + 6, row.top(), ButtonWidth(show, 96), kButtonHeight),
             show, Cmd::ShowInFolder});
    }
    // A button that sticks out of its cell can be neither seen nor pressed there.
    for (CCellButton& button : buttons)
        button.Rect = button.Rect.intersected(cell);
    // Goes with the intersection above: a button cut short stays and can be pressed on its visible
    // part, while one wholly outside the cell is dropped here.
    std::erase_if(buttons, [](const CCellButton& b) { return b.Rect.isEmpty(); });
    return buttons;
}

// Returns two elided lines, status then reason, or the status alone and not shortened when there
// is no reason or no height for two lines. PaintCell tells the cases apart by the number of lines.
QStringList StatusCellLines(const QModelIndex& index, const QRect& area,
                            const QFontMetrics& metrics) {
    const QString status = RowData(index, CCorvalaTaskList::ColStatus).toString();
    // A reason of several lines (a browser's message) reads as one in so little room.
    const QString reason =
        RowData(index, CCorvalaTaskList::ColStatus, CCorvalaTaskList::FailureReasonRole)
            .toString()
            .simplified();
    if (reason.isEmpty() || area.width() <= 0 || area.height() < 2 * metrics.lineSpacing())
        return {status};
    return {metrics.elidedText(status, Qt::ElideRight, area.width()),
            metrics.elidedText(reason, Qt::ElideRight, area.width())};
}

// ---- delegate ----

CTaskListDelegate::CTaskListDelegate(CTaskListCtrl* list)
    : QStyledItemDelegate(list), m_list(list) {}

void CTaskListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    painter->save();
    painter->setClipRect(option.rect);
    const QPalette& palette = option.palette;
    // The background comes first, since the rounded block leaves the cell's corners and margins
    // uncovered.
    painter->fillRect(option.rect, palette.color(QPalette::Base));
    if (index.isValid()) {
        // Each cell draws the whole row's block and the clip keeps only its own part, so the
        // pieces join into one shape across the columns. This needs RowRect and option.rect in the
        // same viewport coordinates.
        const QRect block = RowBlockRect(m_list->RowRect(index.row()), m_list->ThumbnailHeight());
        const bool selected = option.state & QStyle::State_Selected;
        const bool hot = m_list->HotRow() == index.row();
        DrawRowSkin(painter, block, selected, hot, palette);
        painter->setFont(AppData().NormalFont);
        painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        if (option.rect.width() > 8)
            PaintCell(painter, option.rect, index);
        // Painted after the cell's contents, so it lies on top of them. Like the block, it is
        // drawn from each cell of the hot row, and the clip shows it only where it belongs, even
        // when it straddles two columns.
        if (hot)
            painter->drawPixmap(DeleteCrossRect(block), AppData().DeleteCross);
    }
    painter->restore();
}

void CTaskListDelegate::PaintCell(QPainter* painter, const QRect& cell,
                                  const QModelIndex& index) const {
    const QRect text = TextArea(cell);
    const int column = index.column();
    const QString shown = index.data().toString();
    switch (column) {
    case CCorvalaTaskList::ColState: {
        const int image = index.data(CCorvalaTaskList::StatusImageRole).toInt();
        const auto& icons = AppData().StateIcons;
        // A status image outside the icon list draws nothing, rather than reading past its end.
        if (image < 0 || image >= static_cast<int>(icons.size()))
            break;
        const int y = cell.top() + (cell.height() - 24) / 2;
        // Below 32 pixels the icon is squeezed into what the margins leave. At the usual 40 it
        // starts at (40 - 28) / 2 + 4 = 10: 6 from the block's left edge, which is at 4, and for
        // an icon 24 wide also 6 from the cell's right edge.
        if (cell.width() < 32)
            painter->drawPixmap(QRect(cell.left() + 4, y, cell.width() - 8, 24), icons[image]);
        else
            painter->drawPixmap(cell.left() + (cell.width() - 28) / 2 + 4, y, icons[image]);
        break;
    }
    case CCorvalaTaskList::ColThumbnail: {
        // This local must outlive `image`, which only points into its pixels.
        const CThumbnail thumbnail =
            index.data(CCorvalaTaskList::ThumbnailRole).value<CThumbnail>();
        const QImage image = ThumbnailImage(thumbnail);
        if (image.isNull())
            break;
        const int x = cell.left() + 1;
        const int y = cell.top() + (cell.height() - image.height()) / 2;
        painter->drawImage(x, y, image);
        painter->setPen(m_list->palette().color(QPalette::Midlight));
        // The two lines cover the image's first and last pixel columns, giving it side edges
        // without taking more width.
        painter->drawLine(x, y, x, y + image.height() - 1);
        painter->drawLine(x + image.width() - 1, y, x + image.width() - 1, y + image.height() - 1);
        break;
    }
    case CCorvalaTaskList::ColSource:
    case CCorvalaTaskList::ColPdf:
        DrawWrapped(painter, text, shown);
        break;
    case CCorvalaTaskList::ColSize:
        DrawSingleLine(painter, text, shown, Qt::AlignRight);
        break;
    case CCorvalaTaskList::ColStatus: {
        const QStringList lines = StatusCellLines(index, text, painter->fontMetrics());
        if (lines.size() > 1) {
            const int lineHeight = painter->fontMetrics().lineSpacing();
            for (int i = 0; i < lines.size(); ++i)
                DrawSingleLine(
                    painter,
                    QRect(text.left(), text.top() + i * lineHeight, text.width(), lineHeight),
                    lines[i], Qt::AlignLeft);
        } else if (index.data(CCorvalaTaskList::ConvertingRole).toBool())
            DrawSingleLine(painter, text, shown, Qt::AlignLeft);
        else
            DrawWrapped(painter, text, shown);
        break;
    }
    default:
        break;
    }
    // Reached from the cases that break early too. The cell is the view's own rectangle, as in
    // HitTest, so a button reacts where it is seen.
    for (const CCellButton& button : CellButtons(index, column, cell))
        DrawButton(painter, button, m_list->palette());
}

QWidget* CTaskListDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                         const QModelIndex& index) const {
    // Without an editor the view does not start editing, so only the name of a finished PDF can be
    // changed in place.
    if (index.column() != CCorvalaTaskList::ColPdf ||
        !index.data(CCorvalaTaskList::CompletedRole).toBool())
        return nullptr;
    auto* edit = new QLineEdit(parent);
    edit->setFont(AppData().NormalFont);
    return edit;
}

void CTaskListDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        const QString name = index.data().toString();
        edit->setText(name);
        // The name without its extension, as file managers select it, so that typing keeps
        // ".pdf". The view selects everything once the editor is set up: done after that.
        const int base = name.size() - FindExtension(name).size();
        // Passing `edit` as the timer's context drops the call if the editor is closed and deleted
        // before the event loop gets to it.
        QTimer::singleShot(0, edit, [edit, base] {
            if (base > 0)
                edit->setSelection(0, base);
            else
                edit->selectAll();
        });
    }
}

void CTaskListDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                     const QModelIndex& index) const {
    auto* edit = qobject_cast<QLineEdit*>(editor);
    if (!edit)
        return;
    const QString name = edit->text();
    // Leaving the editor without a change ends here, so no rename is tried. The comparison ignores
    // case, so a name that differs only in case counts as unchanged.
    if (name.compare(index.data().toString(), Qt::CaseInsensitive) == 0)
        return;
    // The model carries out the rename and may refuse it; the typed name is then reported by
    // signal. The cast is needed because this override is const while the signal is not.
    if (!model->setData(index, name, Qt::EditRole))
        emit const_cast<CTaskListDelegate*>(this)->renameFailed(name);
}

// Makes the editor nearly as high as the block and centres it: for a thumbnail height of 100 it is
// 102 high in a row of 105, starting one pixel down.
void CTaskListDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                             const QModelIndex&) const {
    const int height = m_list->ThumbnailHeight() + 2;
    const QRect cell = option.rect;
    editor->setGeometry(cell.left(), cell.top() + (cell.height() - height) / 2, cell.width(),
                        height);
}

// ---- list ----

CTaskListCtrl::CTaskListCtrl(QWidget* parent) : QTableView(parent) {
    setItemDelegate(new CTaskListDelegate(this));
    setSelectionBehavior(SelectRows);
    setSelectionMode(ExtendedSelection);
    setEditTriggers(NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    // Without tracking, move events arrive only while a button is held, and the hot row, the hand
    // cursor and the status prompts all depend on them.
    setMouseTracking(true);
    setSortingEnabled(false);
    setFont(AppData().NormalFont);
    setHorizontalScrollMode(ScrollPerPixel);
    // Row by row: the top row is always a whole one, never a strip of buttons whose page
    // has scrolled out of sight.
    setVerticalScrollMode(ScrollPerItem);
    // The user's own scrolling (the bar's arrows, its page areas, its slider) stops the list
    // following the row being converted.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this] { m_userScrolled = true; });
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The 5 pixels are the 4 that RowBlockRect adds to the thumbnail plus one of space between the
    // rows.
    verticalHeader()->setDefaultSectionSize(ThumbnailHeight() + 5);
    horizontalHeader()->setFixedHeight(24);
    auto* headerStyle = new CHeaderStyle;
    // QWidget::setStyle does not take ownership, so the header is made the parent and deletes the
    // style with itself.
    headerStyle->setParent(horizontalHeader());
    horizontalHeader()->setStyle(headerStyle);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    // The last column takes what is left, so no empty strip follows it.
    horizontalHeader()->setStretchLastSection(true);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
            &CTaskListCtrl::OnSectionResized);
}

void CTaskListCtrl::SetTaskList(CCorvalaTaskList* list) {
    m_list = list;
    // The model goes in first: the header has no sections to set modes and widths on until a model
    // supplies the columns.
    setModel(list);
    QHeaderView* header = horizontalHeader();
    const int* widths = AppSettings().ColumnWidth;
    const int last = CCorvalaTaskList::ColCount - 1;
    for (int column = 0; column < CCorvalaTaskList::ColCount; ++column) {
        // The columns up to the thumbnail have widths set here that the user cannot drag; those
        // after it start from the stored widths.
        const bool fixed = column <= CCorvalaTaskList::ColThumbnail;
        header->setSectionResizeMode(column, fixed ? QHeaderView::Fixed : QHeaderView::Interactive);
        // The last column takes what the others leave: a width stored for it (by an older
        // version, from its stretched size) would push it, with the delete cross, out of
        // sight once a vertical scroll bar takes its room.
        if (column != last)
            setColumnWidth(column, fixed ? (column == 0 ? 40 : 101) : widths[column]);
    }
    // Rows inserted or removed move the row under the pointer.
    connect(list, &QAbstractItemModel::rowsRemoved, this, [this] { SetHotRow(-1); });
}

int CTaskListCtrl::ThumbnailHeight() const {
    return AppSettings().ThumbnailHeight;
}

int CTaskListCtrl::sizeHintForColumn(int column) const {
    // Double-clicking a divider keeps the width: columns are never sized to their text.
    return columnWidth(column);
}

// Called for widths set by code as well as by dragging, which is why FitColumns raises m_fitting.
// A section being hidden reports a size of 0, and that is not stored.
void CTaskListCtrl::OnSectionResized(int column, int, int newSize) {
    // Only a width the user can set is kept: the last column's follows the window, and
    // one made narrower to fit is not the user's.
    if (!m_fitting && column >= CCorvalaTaskList::ColSource &&
        column < CCorvalaTaskList::ColCount - 1 && newSize > 0)
        AppSettings().ColumnWidth[column] = newSize;
}

void CTaskListCtrl::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    FitColumns();
}

// Shares the viewport's width between the source and PDF columns, starting from the stored widths
// each time rather than the current ones. A window made narrow and then wide again therefore gets
// the user's widths back.
void CTaskListCtrl::FitColumns() {
    if (!m_list)
        return;
    const int* wanted = AppSettings().ColumnWidth;
    const int source = CCorvalaTaskList::ColSource, pdf = CCorvalaTaskList::ColPdf;
    constexpr int kStatusRoom = 110; // the status and the delete cross
    const int fixed = columnWidth(CCorvalaTaskList::ColState) +
                      columnWidth(CCorvalaTaskList::ColThumbnail) +
                      columnWidth(CCorvalaTaskList::ColSize) + kStatusRoom;
    // Can be negative in a very narrow window; both columns then fall to the minimum and the list
    // is wider than its viewport.
    const int room = viewport()->width() - fixed;
    const int want = wanted[source] + wanted[pdf];
    // Each keeps its share of the room, and at least a few words.
    const int minimum = fontMetrics().horizontalAdvance(QStringLiteral("x")) * 12;
    int sourceWidth = wanted[source], pdfWidth = wanted[pdf];
    // With a room of 469 and stored widths of 400 and 200, the source gets 469 * 400 / 600 = 312
    // and the PDF column the remaining 157, so rounding loses no pixel. The test of `want` avoids
    // a division by zero.
    if (room < want && want > 0) {
        sourceWidth = std::max(minimum, room * wanted[source] / want);
        pdfWidth = std::max(minimum, room - sourceWidth);
    }
    // The resize signals arrive during the two calls below, so the flag must be up around both, or
    // the squeezed widths would replace the user's in the settings.
    m_fitting = true;
    setColumnWidth(source, sourceWidth);
    setColumnWidth(pdf, pdfWidth);
    m_fitting = false;
}

// The full row in viewport coordinates, as wide as all the columns together. Scrolled sideways,
// its left is negative and it may reach beyond the visible part, and the delete cross at its right
// end moves with it.
QRect CTaskListCtrl::RowRect(int row) const {
    const QHeaderView* header = horizontalHeader();
    const int left = columnViewportPosition(header->logicalIndex(0));
    return QRect(left, rowViewportPosition(row), header->length(), rowHeight(row));
}

// Ascending row numbers; the selection model gives them in no promised order, and FirstSelectedRow
// relies on the smallest coming first. Empty while no model is set.
QList<int> CTaskListCtrl::SelectedRows() const {
    QList<int> rows;
    if (!selectionModel())
        return rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

int CTaskListCtrl::FirstSelectedRow() const {
    const QList<int> rows = SelectedRows();
    return rows.isEmpty() ? -1 : rows.first();
}

void CTaskListCtrl::SelectOnly(int row) {
    if (!model() || row < 0 || row >= model()->rowCount())
        return;
    const QModelIndex index = model()->index(row, 0);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                 QItemSelectionModel::Rows);
    scrollTo(index);
}

void CTaskListCtrl::SelectRowRange(int first, int last) {
    if (!model() || first < 0 || last < first || last >= model()->rowCount())
        return;
    const QModelIndex current = model()->index(last, 0);
    // Moves the current row without touching the selection, which the next call then replaces as a
    // whole. The last row of the range becomes the one the keyboard goes on from.
    selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    selectionModel()->select(QItemSelection(model()->index(first, 0), current),
                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(current);
}

// Returns the command of the button or cross at `pos`, or 0 for none. The row is reported even
// when the result is 0, with -1 where there is no row, and callers use it to track the pointer.
int CTaskListCtrl::HitTest(const QPoint& pos, int* rowOut) const {
    const int row = rowAt(pos.y());
    if (rowOut)
        *rowOut = row;
    if (row < 0 || !m_list)
        return 0;
    const QModelIndex index = m_list->index(row, 0);
    if (!index.isValid())
        return 0;
    // Tested before the columns, because the cross is placed by the row's block and painted over
    // whatever cell lies beneath it.
    if (DeleteCrossRect(RowBlockRect(RowRect(row), ThumbnailHeight())).contains(pos))
        return Cmd::DeleteSelected;
    const int column = columnAt(pos.x());
    if (column < 0)
        return 0;
    const QRect cell(columnViewportPosition(column), rowViewportPosition(row), columnWidth(column),
                     rowHeight(row));
    for (const CCellButton& button : CellButtons(index, column, cell)) {
        if (button.Rect.contains(pos))
            return button.Command;
    }
    return 0;
}

void CTaskListCtrl::SetHotRow(int row) {
    if (row == m_hotRow)
        return;
    const int old = m_hotRow;
    m_hotRow = row;
    // Both rows are repainted over their full width, since the outline and the cross reach across
    // cells. The -1 that stands for no row is skipped.
    for (int r : {old, row}) {
        if (r >= 0)
            viewport()->update(RowRect(r));
    }
}

void CTaskListCtrl::mousePressEvent(QMouseEvent* event) {
    int row = -1;
    // Only the left button can press a cell button; the others count as no hit and go to the table
    // view's usual handling.
    const int hit =
        event->button() == Qt::LeftButton ? HitTest(event->position().toPoint(), &row) : 0;
    if (hit) {
        // A press on a button neither selects the row nor starts a drag.
        m_pressedRow = row;
        m_pressedCommand = hit;
        event->accept();
        return;
    }
    // Forgets an earlier press, so that a release which follows an ordinary click cannot set off a
    // command.
    m_pressedRow = -1;
    m_pressedCommand = 0;
    QTableView::mousePressEvent(event);
}

void CTaskListCtrl::mouseReleaseEvent(QMouseEvent* event) {
    if (m_pressedCommand) {
        int row = -1;
        const int hit = HitTest(event->position().toPoint(), &row);
        const int command = m_pressedCommand;
        const int pressedRow = m_pressedRow;
        // Cleared before the signal goes out, so that events arriving while a receiver is still at
        // work find no press pending.
        m_pressedCommand = 0;
        m_pressedRow = -1;
        // The release must be on the same button in the same row; sliding off before letting go
        // cancels. The row is compared too, because the same command appears in many rows:
        // pressing "Open PDF" in row 3 and releasing on the one in row 4 does nothing.
        if (hit == command && row == pressedRow && m_list) {
            if (const CTaskPtr task = m_list->TaskAt(row))
                emit taskCommand(command, task.get());
        }
        event->accept();
        return;
    }
    QTableView::mouseReleaseEvent(event);
}

void CTaskListCtrl::mouseMoveEvent(QMouseEvent* event) {
    int row = -1;
    const int hit = HitTest(event->position().toPoint(), &row);
    SetHotRow(row);
    viewport()->setCursor(hit ? AppData().HandCursor : QCursor(Qt::ArrowCursor));
    QString prompt;
    switch (hit) {
    case Cmd::DeleteSelected:
        prompt = QStringLiteral("Delete this item from the list");
        break;
    case Cmd::OpenPdf:
        prompt = QStringLiteral("Open the PDF");
        break;
    case Cmd::OpenWebPage:
        prompt = QStringLiteral("Open source web page with your web browser");
        break;
    case Cmd::ShowInFolder:
        prompt = QStringLiteral("Open destination folder");
        break;
    default:
        break;
    }
    // Moves come in a stream, so the prompt is sent only when it changes; leaving a button sends
    // an empty one.
    if (prompt != m_prompt) {
        m_prompt = prompt;
        emit statusPrompt(prompt);
    }
    // While a button is held down the table view must not see the move, or it could begin a drag
    // selection.
    if (m_pressedCommand)
        return;
    QTableView::mouseMoveEvent(event);
}

void CTaskListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    int row = -1;
    // Qt sends the second press of a double click here instead of to mousePressEvent. It is
    // swallowed without setting m_pressedCommand, so a double click on a button runs its command
    // once, at the first release.
    if (HitTest(event->position().toPoint(), &row)) {
        event->accept();
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
    if (row < 0 || !m_list)
        return;
    // The `command` signal names no task, so the choice follows the first selected row: with rows
    // 2 and 5 selected, row 2 decides between opening the PDF and showing the settings.
    const CTaskPtr first = m_list->TaskAt(FirstSelectedRow());
    emit command(first && first->IsCompleted() ? Cmd::OpenPdf : Cmd::TaskSettings);
}

void CTaskListCtrl::leaveEvent(QEvent* event) {
    SetHotRow(-1);
    if (!m_prompt.isEmpty()) {
        // The remembered prompt is emptied with the shown one; otherwise returning to the same
        // button would look like no change and show nothing.
        m_prompt.clear();
        emit statusPrompt(QString());
    }
    QTableView::leaveEvent(event);
}

void CTaskListCtrl::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (event->key() == Qt::Key_Delete) {
        emit command(ctrl ? Cmd::DeleteAll : Cmd::DeleteSelected);
        return;
    }
    if (ctrl && event->key() == Qt::Key_V) {
        emit command(Cmd::Paste);
        return;
    }
    QTableView::keyPressEvent(event);
}

// Home and End go to the first and last row and stay in the column, where QTableView would move
// along the row instead. An empty list falls through to the base class.
QModelIndex CTaskListCtrl::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    const int rows = model() ? model()->rowCount() : 0;
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    if (rows > 0 && (action == MoveEnd || action == MoveHome))
        return model()->index(action == MoveEnd ? rows - 1 : 0, column);
    return QTableView::moveCursor(action, modifiers);
}

void CTaskListCtrl::wheelEvent(QWheelEvent* event) {
    m_userScrolled = true;
    QTableView::wheelEvent(event);
}

// Does nothing once the user has scrolled. Its own scrollTo sets the scroll bar's value, which
// does not raise actionTriggered, so following a row does not switch itself off.
void CTaskListCtrl::Follow(int row) {
    if (!m_userScrolled && model() && row >= 0 && row < model()->rowCount())
        scrollTo(model()->index(row, 0), EnsureVisible);
}

void CTaskListCtrl::contextMenuEvent(QContextMenuEvent* event) {
    QPoint pos = event->pos();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        const int row = FirstSelectedRow();
        // The point (-1, -1) lies outside the viewport, so having no selection ends at the same
        // fallback position as a selected row that is scrolled out of sight.
        const QPoint centre = row >= 0 ? RowRect(row).center() : QPoint(-1, -1);
        pos = viewport()->rect().contains(centre) ? centre : QPoint(5, 30);
        pos = viewport()->mapToGlobal(pos);
    } else {
        // Both branches end in screen coordinates, which is what the signal hands on.
        pos = event->globalPos();
    }
    emit contextMenuWanted(pos);
}

void CTaskListCtrl::SetPlaceholderText(const QString& text) {
    m_placeholder = text;
    viewport()->update();
}

// The focus mark is drawn by paintEvent over the finished cells, so gaining or losing the focus
// needs a repaint of the whole viewport.
void CTaskListCtrl::focusInEvent(QFocusEvent* event) {
    QTableView::focusInEvent(event);
    viewport()->update();
}

void CTaskListCtrl::focusOutEvent(QFocusEvent* event) {
    QTableView::focusOutEvent(event);
    viewport()->update();
}

void CTaskListCtrl::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    viewport()->update(); // the mark spans the row's cells
}

void CTaskListCtrl::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    // Created only after the base class has painted: two painters must not be active on the
    // viewport at once, and the mark has to lie above the cells.
    QPainter painter(viewport());
    if (hasFocus()) {
        // The keyboard's place: the current row's block, or the whole list when it has
        // none (an empty list takes the focus too).
        const QModelIndex current = currentIndex();
        // Being current and being selected are separate: Ctrl with a click can deselect the row
        // that stays current. The mark then takes the highlight colour, since it stands on the
        // plain background.
        const bool selected = current.isValid() && selectionModel() &&
                              selectionModel()->isRowSelected(current.row(), QModelIndex());
        const QRect mark =
            current.isValid()
                ? RowBlockRect(RowRect(current.row()), ThumbnailHeight()).adjusted(2, 2, -3, -3)
                : viewport()->rect().adjusted(1, 1, -2, -2);
        // Drawn over a selected row's own colour too.
        QPen pen(palette().color(selected ? QPalette::HighlightedText : QPalette::Highlight));
        pen.setWidth(2);
        pen.setStyle(current.isValid() ? Qt::DotLine : Qt::SolidLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(mark);
    }
    // The hint shows when there is no list yet or the list has no rows; an empty text turns it
    // off.
    if (m_placeholder.isEmpty() || (m_list && m_list->rowCount() > 0))
        return;
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(viewport()->rect().adjusted(24, 24, -24, -24),
                     Qt::AlignCenter | Qt::TextWordWrap, m_placeholder);
}
