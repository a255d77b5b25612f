// The crossing between core strings and QString: any bytes come back exactly.
#include "gui/common/qtext.h"

#include <QtTest>

class TestQText : public QObject {
    Q_OBJECT
private slots:
    void bytesSurviveTheRoundTrip_data();
    void bytesSurviveTheRoundTrip();
    void validTextConvertsAsQtDoes();
    void namesShowReadable_data();
    void namesShowReadable();
};

void TestQText::bytesSurviveTheRoundTrip_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("escapes"); // bytes that cross as escape code points

    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("chinese UTF-8") << QByteArray("/光盘/目录 一.db") << 0;
    QTest::newRow("four-byte character") << QByteArray("/x/\xf0\x9f\x92\xbf.db") << 0;
    QTest::newRow("a real replacement character") << QByteArray("/x/\xef\xbf\xbd\xb9") << 1;
    QTest::newRow("GBK name") << QByteArray("/media/\xb9\xe2\xc5\xcc/a.db") << 4;
    QTest::newRow("Latin-1 name") << QByteArray("/x/caf\xe9.db") << 1;
    QTest::newRow("stray continuation") << QByteArray("\x80x\xbf") << 2;
    QTest::newRow("cut sequence at the end") << QByteArray("ab\xe5\x85") << 2;
    QTest::newRow("overlong slash") << QByteArray("/x\xc0\xaf") << 2;
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xb2\x80") << 3;
    QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << 4;
    QByteArray every;
    for (int b = 1; b < 256; ++b) every += char(b);
    QTest::newRow("every byte") << every << 128;
}

void TestQText::bytesSurviveTheRoundTrip() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, escapes);
    const QString q = PathFromBytes(bytes);
    QCOMPARE(PathBytes(q), bytes);
    QCOMPARE(fromQ(toQ(bytes.toStdString())), bytes.toStdString());
    int found = 0;
    for (qsizetype i = 0; i < q.size(); ++i) {
        const char16_t c = q.at(i).unicode();
        const bool paired = i > 0 && q.at(i - 1).isHighSurrogate();
        found += (c >= 0xDC80 && c <= 0xDCFF && !paired) ? 1 : 0;
    }
    QCOMPARE(found, escapes);
}

void TestQText::validTextConvertsAsQtDoes() {
    const QString text = QStringLiteral("网址 CDKEY \U0001F4BF ü");
    QCOMPARE(toQ(text.toStdString()), text);
    QCOMPARE(fromQ(text), text.toStdString());
    // A lone surrogate that stands for no byte is no character either.
    QCOMPARE(fromQ(QString(QChar(0xD800)) + "a"), std::string("\xef\xbf\xbd" "a"));
}

void TestQText::namesShowReadable_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");

    QTest::newRow("UTF-8 as itself") << QByteArray("/光盘/R&D.db") << QStringLiteral("/光盘/R&D.db");
    QTest::newRow("GBK name") << QByteArray("/media/\xb9\xe2\xc5\xcc/a.db") << QStringLiteral("/media/光盘/a.db");
    // "说" alone is valid UTF-8 in GBK; the name as a whole is not, so the whole name is GBK.
    QTest::newRow("GBK pair that looks like UTF-8") << QByteArray("\xcb\xb5\xc3\xf7.txt") << QStringLiteral("说明.txt");
    QTest::newRow("UTF-8 folder, GBK file") << QByteArray("/中文/\xd1\xd0\xb7\xa2.doc") << QStringLiteral("/中文/研发.doc");
    QTest::newRow("Latin-1 name") << QByteArray("/x/caf\xe9") << QStringLiteral("/x/café");
    QTest::newRow("stray control byte") << QByteArray("a\x80") << QStringLiteral("a\uFFFD");
    // Text the core decoded already: its escape stands for a byte, the rest is text.
    QTest::newRow("core escape") << QByteArray("中文\xed\xb3\xa9") << QStringLiteral("中文é");
}

void TestQText::namesShowReadable() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QCOMPARE(ShownText(bytes.toStdString()), shown);
    // The gui's own form of the same bytes shows the same.
    QCOMPARE(ShownText(PathFromBytes(bytes)), shown);
}

QTEST_MAIN(TestQText)
#include "tst_qtext.moc"
