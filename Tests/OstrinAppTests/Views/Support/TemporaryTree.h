#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// A temporary folder that tests fill with files, folders and symbolic links by relative path.
class TemporaryTree {
public:
    TemporaryTree() { EXPECT_TRUE(m_folder.isValid()); }

    QString path(const QString& relative = QString()) const {
        return relative.isEmpty() ? m_folder.path() : m_folder.filePath(relative);
    }

    // Writes `content` to the file, making its folders.
    QString write(const QString& relative, const QByteArray& content) const {
        const QString file = path(relative);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath())) << qPrintable(file);
        QFile output(file);
        EXPECT_TRUE(output.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(file);
        output.write(content);
        return file;
    }

    QString makeFolder(const QString& relative) const {
        EXPECT_TRUE(QDir().mkpath(path(relative))) << qPrintable(relative);
        return path(relative);
    }

    // A symbolic link at `relative` that points to `target` (an absolute path).
    QString link(const QString& relative, const QString& target) const {
        const QString file = path(relative);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        EXPECT_TRUE(QFile::link(target, file)) << qPrintable(file) << " -> " << qPrintable(target);
        return file;
    }

    // The folder's entries, hidden ones included.
    QStringList entries(const QString& relative = QString()) const {
        return QDir(path(relative))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

private:
    QTemporaryDir m_folder;
};
