#pragma once

// A stand-in for Visual Studio Code's command-line program: an executable script named "code" in a
// folder of its own, put first on PATH while the object lives. Each run records its working
// directory and arguments, one per line, in record.txt beside it.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace quorvane::app::testing {

class RecordingEditor {
public:
    // With `installed` false the folder holds no "code" and PATH holds nothing else: the program is missing.
    explicit RecordingEditor(bool installed = true) : m_savedPath(qgetenv("PATH")) {
        EXPECT_TRUE(m_dir.isValid());
        if (installed) {
            const QString script = m_dir.filePath(QStringLiteral("code"));
            QFile file(script);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\n"
                       "out=\"$(dirname \"$0\")/record.txt\"\n"
                       "{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$out.tmp\"\n"
                       "mv \"$out.tmp\" \"$out\"\n");
            file.close();
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            qputenv("PATH", m_dir.path().toLocal8Bit() + ':' + m_savedPath);
        } else {
            qputenv("PATH", m_dir.path().toLocal8Bit());
        }
    }
    ~RecordingEditor() { qputenv("PATH", m_savedPath); }
    RecordingEditor(const RecordingEditor&) = delete;
    RecordingEditor& operator=(const RecordingEditor&) = delete;

    QString recordPath() const { return m_dir.filePath(QStringLiteral("record.txt")); }

    // The working directory and arguments of the run, waiting up to five seconds for it; empty when
    // the program did not run.
    QStringList waitForRun(int timeoutMs = 5000) const {
        QElapsedTimer timer;
        timer.start();
        while (!QFile::exists(recordPath()) && timer.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(10);
        }
        QFile file(recordPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromLocal8Bit(file.readAll()).split(u'\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_savedPath;
};

} // namespace quorvane::app::testing
