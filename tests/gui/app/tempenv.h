/*
 * Gives the test program its own home, XDG runtime, config, data and cache folders and program
 * folder, all under one temporary folder that is removed with the object; the run folder is
 * limited to its owner, as XDG requires.
 */
#pragma once
// Points HOME, XDG_* and VANTARO_HOME at a private temporary folder before anything reads them.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

struct TTempEnvironment {
    QTemporaryDir dir;
    TTempEnvironment() {
        const QString root = dir.path();
        const QByteArray r = QFile::encodeName(root);
        QDir(root).mkpath(QStringLiteral("run"));
        QFile::setPermissions(root + QStringLiteral("/run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("HOME", r);
        qputenv("XDG_RUNTIME_DIR", r + "/run");
        qputenv("XDG_CONFIG_HOME", r + "/config");
        qputenv("XDG_DATA_HOME", r + "/data");
        qputenv("XDG_CACHE_HOME", r + "/cache");
        qputenv("VANTARO_HOME", r + "/home");
    }
};
