#pragma once

// SQL in colour: the spans of a query's tokens (session_report/sql_tokens.h) in a QString, a
// highlighter for text documents (the query dialog's text box), and the painting of query lines laid
// out by wrapMonospaced (the inspector's query rows, the compare view). Colours come from
// app/theme/sql_theme.h for the brightness of the widget that shows the text.

#include "app/theme/sql_theme.h"
#include "session_report/sql_tokens.h"

#include <QList>
#include <QStringList>
#include <QSyntaxHighlighter>

#include <optional>

class QFontMetricsF;
class QPainter;
class QPointF;
class QWidget;

namespace quorvane::app {

struct SqlSpan {
    qsizetype start;  // in UTF-16 code units
    qsizetype length;
    session_report::SqlTokenKind kind;
    bool operator==(const SqlSpan&) const = default;
};

// The tokens that are coloured (keywords, strings, numbers, quoted names, parameters, comments), in
// order, positioned in `text`.
QList<SqlSpan> sqlSpans(QStringView text);
// The same into `out` (cleared first, its capacity kept): painting many rows reuses one list.
void sqlSpans(QStringView text, QList<SqlSpan>& out);

// The colour of a token kind; none for the kinds drawn in the plain text colour.
std::optional<QColor> sqlColor(session_report::SqlTokenKind kind, const SqlColors& colors);

// Colours a document's SQL. `styleSource` gives the brightness (and a palette change re-colours);
// the whole document is one query, so a string or comment may run over several lines.
class SqlHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    SqlHighlighter(QTextDocument* document, QWidget* styleSource);

protected:
    void highlightBlock(const QString& text) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_styleSource;
    QList<SqlSpan> m_spans;
    int m_characters = -1;
};

// Draws `lines` (wrapMonospaced of `text`) from `topLeft` down, each token in its colour and the rest
// in `plain`; a last line cut with an ellipsis keeps the ellipsis plain.
void drawSqlLines(QPainter& painter, const QPointF& topLeft, const QStringList& lines, const QString& text,
                  const QFontMetricsF& metrics, const QColor& plain, const SqlColors& colors);

} // namespace quorvane::app
