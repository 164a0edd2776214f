#include "app/widgets/common/sql_highlight.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextDocument>
#include <QTextLayout>
#include <QWidget>

#include <algorithm>
#include <string_view>
#include <vector>

namespace quorvane::app {

using session_report::SqlTokenKind;

void sqlSpans(QStringView text, QList<SqlSpan>& out) {
    using session_report::sqlTokenKindBit;
    static constexpr std::uint32_t coloured =
        sqlTokenKindBit(SqlTokenKind::keyword) | sqlTokenKindBit(SqlTokenKind::string) |
        sqlTokenKindBit(SqlTokenKind::number) | sqlTokenKindBit(SqlTokenKind::quotedName) |
        sqlTokenKindBit(SqlTokenKind::parameter) | sqlTokenKindBit(SqlTokenKind::comment);
    // One token buffer per thread, reused: reading a query allocates nothing once it has grown.
    thread_local std::vector<session_report::SqlToken> tokens;
    session_report::tokenizeSql(std::u16string_view(text.utf16(), static_cast<std::size_t>(text.size())), tokens,
                                coloured);
    out.resize(static_cast<qsizetype>(tokens.size()));
    SqlSpan* span = out.data();
    for (const auto& t : tokens)
        *span++ = {static_cast<qsizetype>(t.start), static_cast<qsizetype>(t.length), t.kind};
}

QList<SqlSpan> sqlSpans(QStringView text) {
    QList<SqlSpan> spans;
    sqlSpans(text, spans);
    return spans;
}

std::optional<QColor> sqlColor(SqlTokenKind kind, const SqlColors& colors) {
    switch (kind) {
    case SqlTokenKind::keyword:
        return colors.keyword;
    case SqlTokenKind::string:
        return colors.string;
    case SqlTokenKind::number:
        return colors.number;
    case SqlTokenKind::quotedName:
        return colors.quotedName;
    case SqlTokenKind::parameter:
        return colors.parameter;
    case SqlTokenKind::comment:
        return colors.comment;
    default:
        return std::nullopt;
    }
}

SqlHighlighter::SqlHighlighter(QTextDocument* document, QWidget* styleSource)
    : QSyntaxHighlighter(document), m_styleSource(styleSource) {
    if (m_styleSource)
        m_styleSource->installEventFilter(this);
}

bool SqlHighlighter::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_styleSource && event->type() == QEvent::PaletteChange)
        rehighlight();
    return QSyntaxHighlighter::eventFilter(watched, event);
}

void SqlHighlighter::highlightBlock(const QString&) {
    const QTextBlock block = currentBlock();
    // The document is read as a whole: a new text starts again at its first block.
    if (block.blockNumber() == 0 || m_characters != document()->characterCount()) {
        m_spans = sqlSpans(document()->toPlainText());
        m_characters = document()->characterCount();
    }
    const SqlColors colors = sqlColors(brightnessOf(m_styleSource));
    const qsizetype from = block.position();
    const qsizetype to = from + block.length();
    auto it = std::lower_bound(m_spans.begin(), m_spans.end(), from,
                               [](const SqlSpan& s, qsizetype at) { return s.start + s.length <= at; });
    for (; it != m_spans.end() && it->start < to; ++it) {
        const auto color = sqlColor(it->kind, colors);
        if (!color)
            continue;
        QTextCharFormat format;
        format.setForeground(*color);
        if (it->kind == SqlTokenKind::comment)
            format.setFontItalic(true);
        const qsizetype start = std::max(it->start, from);
        const qsizetype end = std::min(it->start + it->length, to);
        setFormat(static_cast<int>(start - from), static_cast<int>(end - start), format);
    }
}

void drawSqlLines(QPainter& painter, const QPointF& topLeft, const QStringList& lines, const QString& source,
                  const QFontMetricsF& metrics, const QColor& plain, const SqlColors& colors) {
    // The text as wrapMonospaced laid it out.
    QString text = source;
    text.replace(QLatin1Char('\t'), QStringLiteral("    "));
    text.remove(QLatin1Char('\r'));
    // Only the part on screen is read, with a margin so that a word cut at the edge still reads whole.
    qsizetype shown = 64;
    for (const QString& line : lines)
        shown += line.size() + 1;
    thread_local QList<SqlSpan> spans;
    sqlSpans(QStringView(text).left(std::min(shown, text.size())), spans);

    qsizetype pos = 0;
    auto span = spans.begin();
    qreal y = topLeft.y();
    QList<QTextLayout::FormatRange> formats;
    for (const QString& line : lines) {
        // Characters of the line that are text (a cut line ends with an ellipsis that is not).
        qsizetype same = 0;
        while (same < line.size() && pos + same < text.size() && line[same] == text[pos + same])
            ++same;
        // The coloured tokens of the line as format ranges over one layout: the line is shaped once,
        // not once per token.
        formats.clear();
        for (qsizetype k = 0; k < same;) {
            const qsizetype at = pos + k;
            while (span != spans.end() && span->start + span->length <= at)
                ++span;
            if (span == spans.end() || span->start >= pos + same)
                break;
            if (span->start > at) {
                k = span->start - pos;
                continue;
            }
            const qsizetype end = std::min(same, span->start + span->length - pos);
            if (const auto color = sqlColor(span->kind, colors)) {
                QTextCharFormat format;
                format.setForeground(*color);
                formats.append({static_cast<int>(k), static_cast<int>(end - k), format});
            }
            k = end;
        }
        QTextLayout layout(line, painter.font(), painter.device());
        layout.setFormats(formats);
        layout.beginLayout();
        QTextLine textLine = layout.createLine();
        textLine.setNumColumns(static_cast<int>(line.size()));
        textLine.setPosition(QPointF(0, 0));
        layout.endLayout();
        painter.setPen(plain);
        layout.draw(&painter, QPointF(topLeft.x(), y + metrics.ascent() - textLine.ascent()));
        pos += same;
        if (pos < text.size() && text[pos] == QLatin1Char('\n')) {
            ++pos;
        } else {
            // A word-wrapped line drops the spaces at its break; the next line starts after them.
            while (pos < text.size() && text[pos] == QLatin1Char(' '))
                ++pos;
        }
        y += metrics.lineSpacing();
    }
}

} // namespace quorvane::app
