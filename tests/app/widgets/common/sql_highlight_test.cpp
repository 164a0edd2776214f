/*
 * Checks SQL colouring at three levels: the spans sqlSpans finds in a string, the formats
 * SqlHighlighter puts on a live text document, and the pixels drawSqlLines paints for wrapped
 * lines. Expected colours come from sqlColors, the palette used for the text under test, so the
 * tests hold no colour values of their own. The painting tests first wrap the text with
 * wrapMonospaced and then pass both the lines and the source on. The last test compares the result
 * pixel by pixel with a simpler painter defined here.
 */
#include "app/theme/sql_theme.h"
#include "app/theme/theme.h"
#include "app/widgets/common/sql_highlight.h"
#include "app/widgets/logs/log_tiles.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace quorvane::app::testing {
namespace {

using session_report::SqlTokenKind;

TEST(SqlHighlight, SpansAreInUtf16Positions) {
    // "ä" is one code unit and two bytes; the emoji two code units and four bytes.
    const QString sql = QStringLiteral("SELECT 'ä😀' FROM \"Tä\" WHERE x = $1 -- ok");
    const QList<SqlSpan> spans = sqlSpans(sql);
    // Names such as x, the equals sign and spaces yield no span, which leaves seven. The assertion
    // ends the test on another count, before the loop indexes the list.
    ASSERT_EQ(spans.size(), 7);
    const struct {
        QString text;
        SqlTokenKind kind;
    } expected[] = {
        {QStringLiteral("SELECT"), SqlTokenKind::keyword},   {QStringLiteral("'ä😀'"), SqlTokenKind::string},
        {QStringLiteral("FROM"), SqlTokenKind::keyword},     {QStringLiteral("\"Tä\""), SqlTokenKind::quotedName},
        {QStringLiteral("WHERE"), SqlTokenKind::keyword},    {QStringLiteral("$1"), SqlTokenKind::parameter},
        {QStringLiteral("-- ok"), SqlTokenKind::comment},
    };
    for (int k = 0; k < 7; ++k) {
        // Positions must fit QString::mid. The string literal starts at 7 and is 5 code units
        // long, so FROM is at 13; counted in UTF-8 bytes the literal would be 8 long and FROM
        // would be at 16.
        EXPECT_EQ(sql.mid(spans[k].start, spans[k].length), expected[k].text) << k;
        EXPECT_EQ(spans[k].kind, expected[k].kind) << k;
    }
    // A lone surrogate does not shift what follows.
    QString broken = QStringLiteral("x 1");
    // The text becomes surrogate, x, space, 1, so the number has to be reported at position 3.
    broken.insert(0, QChar(0xD800));
    const QList<SqlSpan> after = sqlSpans(broken);
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(broken.mid(after[0].start, after[0].length), QStringLiteral("1"));
}

TEST(SqlHighlight, ColoursMeetTheContrastRuleOnEveryBackground) {
    // The two ends of the scale pin down contrastRatio itself, on which the 4.5 limit below
    // depends.
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(Qt::white, Qt::white), 1.0, 1e-9);
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        const QPalette palette = themePalette(brightness);
        const SqlColors c = sqlColors(brightness);
        for (const QColor& colour : {c.keyword, c.string, c.number, c.quotedName, c.parameter, c.comment})
            for (const QPalette::ColorRole role : {QPalette::Base, QPalette::AlternateBase, QPalette::Window})
                EXPECT_GE(contrastRatio(colour, palette.color(role)), 4.5)
                    << colour.name().toStdString() << " on " << palette.color(role).name().toStdString();
    }
}

// The foreground of the character at `position` of a highlighted document.
QColor colourAt(QTextDocument& document, int position) {
    // Document positions count each line break as one character, while format ranges start at 0 in
    // their own block, hence the subtraction. Position 15 in the test below lies in the block
    // starting at 14 and is looked up as 1.
    const QTextBlock block = document.findBlock(position);
    for (const QTextLayout::FormatRange& range : block.layout()->formats())
        if (position - block.position() >= range.start && position - block.position() < range.start + range.length)
            return range.format.foreground().color();
    // An invalid colour means that no range covers the character, which is how the caller
    // recognises plain text.
    return {};
}

TEST(SqlHighlight, HighlightsADocumentAcrossLines) {
    QPlainTextEdit editor;
    editor.setPlainText(QStringLiteral("SELECT /* two\nlines */ 'a\nb' FROM t"));
    new SqlHighlighter(editor.document(), &editor);
    QCoreApplication::processEvents(); // the first colouring is queued
    const SqlColors colors = sqlColors(brightnessOf(&editor));
    QTextDocument& doc = *editor.document();
    EXPECT_EQ(colourAt(doc, 0), colors.keyword);
    EXPECT_EQ(colourAt(doc, 15), colors.comment);  // "lines" on the second line, inside the comment
    EXPECT_EQ(colourAt(doc, 26), colors.string);   // "b" on the third line, inside the string
    EXPECT_EQ(colourAt(doc, 29), colors.keyword);  // FROM
    EXPECT_FALSE(colourAt(doc, 34).isValid());     // t: plain

    // A new text is highlighted again.
    editor.setPlainText(QStringLiteral("42"));
    // No events are processed in between: after the first colouring, a change of text has to be
    // coloured by the time setPlainText returns.
    EXPECT_EQ(colourAt(doc, 0), colors.number);
}

// Counts exact matches only. Antialiased edge pixels are blended with the background and do not
// count, so a colour is found only where a stroke covers a pixel fully.
int countPixels(const QImage& image, const QColor& colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixelColor(x, y) == colour;
    return n;
}

TEST(SqlHighlight, PaintsWrappedLinesInColour) {
    QFont font(Fonts::family());
    font.setPixelSize(24);
    const QFontMetricsF metrics(font);
    const SqlColors colors = sqlColors(Brightness::light);
    auto paint = [&](const QString& text, int maxLines) {
        QImage image(600, 200, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(font);
        // Ten columns per line force the statement to wrap, so tokens land on different lines.
        const QStringList lines = wrapMonospaced(text, metrics, 10 * metrics.horizontalAdvance(QLatin1Char('M')), maxLines);
        drawSqlLines(painter, QPointF(0, 0), lines, text, metrics, Qt::black, colors);
        return image;
    };
    // Keyword, string and number on the lines they were wrapped to; plain names stay black.
    const QImage image = paint(QStringLiteral("SELECT x\tFROM t WHERE y = 'abc' AND z = 12345"), 6);
    EXPECT_GT(countPixels(image, colors.keyword), 0);
    EXPECT_GT(countPixels(image, colors.string), 0);
    EXPECT_GT(countPixels(image, colors.number), 0);
    EXPECT_GT(countPixels(image, Qt::black), 0);

    // Cut after one line: what is not shown is not painted.
    const QImage cut = paint(QStringLiteral("x = 1\nSELECT 'abc'"), 1);
    EXPECT_GT(countPixels(cut, colors.number), 0);
    EXPECT_EQ(countPixels(cut, colors.keyword), 0);
    EXPECT_EQ(countPixels(cut, colors.string), 0);
}

// The lines drawn token by token, each run of one colour drawn on its own after the one before: what
// drawSqlLines paints, the slow way.
QImage paintRunByRun(const QString& source, const QStringList& lines, const QFont& font, const SqlColors& colors) {
    QImage image(900, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    // Positions below refer to this normalised text, with tabs as four spaces and no carriage
    // returns. It has to agree with the wrapped lines, or the comparison of line and text would
    // stop at the first tab. The spans are taken after the replacement for the same reason.
    QString text = source;
    text.replace(QLatin1Char('\t'), QStringLiteral("    "));
    text.remove(QLatin1Char('\r'));
    const QList<SqlSpan> spans = sqlSpans(text);
    // Black stands both for characters outside every span and for token kinds to which sqlColor
    // gives no colour.
    auto colourAt = [&](qsizetype at) {
        for (const SqlSpan& span : spans)
            if (span.start <= at && at < span.start + span.length)
                return sqlColor(span.kind, colors).value_or(QColor(Qt::black));
        return QColor(Qt::black);
    };
    // Where the current line starts in the normalised text; carried from line to line, so the
    // lines have to be handled in order.
    qsizetype pos = 0;
    qreal y = 0;
    for (const QString& line : lines) {
        // Length of the line's beginning that really comes from the text. Anything after it, such
        // as the ellipsis of a cut line, has no source position and is drawn black: for "abc…"
        // this is 3.
        qsizetype same = 0;
        while (same < line.size() && pos + same < text.size() && line[same] == text[pos + same])
            ++same;
        qreal x = 0;
        for (qsizetype k = 0; k < line.size();) {
            const QColor colour = k < same ? colourAt(pos + k) : QColor(Qt::black);
            qsizetype end = k + 1;
            // A run ends where the colour changes and also where the source text ends, so an
            // ellipsis is a run of its own even after black text.
            while (end < line.size() && (end < same ? colourAt(pos + end) : QColor(Qt::black)) == colour &&
                   (end < same) == (k < same))
                ++end;
            const QString run = line.mid(k, end - k);
            painter.setPen(colour);
            // drawText takes the baseline, so the ascent is added to the top of the line.
            painter.drawText(QPointF(x, y + metrics.ascent()), run);
            x += metrics.horizontalAdvance(run);
            k = end;
        }
        pos += same;
        // A line break is skipped once and alone, which keeps empty lines and the indent after it;
        // at a wrap the spaces dropped there are skipped instead. In "SELECT 1\n\n  FROM t\n" the
        // first line moves pos from 0 to 9, the empty one to 10, where the indent begins.
        if (pos < text.size() && text[pos] == QLatin1Char('\n'))
            ++pos;
        else
            while (pos < text.size() && text[pos] == QLatin1Char(' '))
                ++pos;
        y += metrics.lineSpacing();
    }
    return image;
}

TEST(SqlHighlight, PaintsEachLineAsItsTokensDrawnOneByOne) {
    QFont font(Fonts::family());
    font.setPixelSize(18);
    const QFontMetricsF metrics(font);
    const SqlColors colors = sqlColors(Brightness::dark);
    // The texts cover a doubled quote inside a string, both comment forms, a signed exponent
    // number, a string longer than a line, accented letters and an empty line.
    const QString texts[] = {
        QStringLiteral("SELECT * FROM \"message\" WHERE \"roomId\" = 7 ORDER BY \"id\" DESC LIMIT 50"),
        QStringLiteral("select a, 'it''s' /* note */ from t where b = $1 -- why\nand c = -1.5e3"),
        QStringLiteral("UPDATE t SET x = 'a very long string that is wrapped and then cut' WHERE id = 12345678"),
        QStringLiteral("SELECT 'café', \"naïve\" FROM t"),
        QStringLiteral("SELECT 1\n\n  FROM t\n"),
    };
    for (const QString& text : texts) {
        for (int maxLines : {1, 2, 6}) {
            // Both painters get these same lines, so a difference can come only from the drawing,
            // not from the wrapping. Limits of 1 and 2 cut the longer statements.
            const QStringList lines = wrapMonospaced(text, metrics, 30 * metrics.horizontalAdvance(QLatin1Char('M')), maxLines);
            QImage image(900, 200, QImage::Format_RGB32);
            image.fill(Qt::white);
            {
                // The inner block ends the painter before the image is compared.
                QPainter painter(&image);
                painter.setFont(font);
                drawSqlLines(painter, QPointF(0, 0), lines, text, metrics, Qt::black, colors);
            }
            EXPECT_EQ(image, paintRunByRun(text, lines, font, colors)) << text.toStdString() << " in " << maxLines;
        }
    }
}

} // namespace
} // namespace quorvane::app::testing
