/*
 * Validates one .desktop file with desktop-file-validate: an empty result means it passed, and
 * anything else is the tool's own output, for the test to print.
 */
#pragma once
// Checks a .desktop file with desktop-file-validate (started directly, with an argument vector).
#include <QProcess>
#include <QString>

inline QString DesktopFileProblems(const QString& path) {
    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"), {path});
    if (!validate.waitForFinished(30000)) return QStringLiteral("desktop-file-validate did not run");
    const QString out = QString::fromUtf8(validate.readAllStandardOutput() + validate.readAllStandardError());
    // Exit code 0 is not enough on its own: any "error" in the combined output also counts as a
    // problem.
    const bool clean = validate.exitCode() == 0 && validate.exitStatus() == QProcess::NormalExit &&
                       !out.contains(QStringLiteral("error"));
    return clean ? QString() : out;
}
