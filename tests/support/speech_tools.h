#pragma once

#include <QString>
#include <QStringList>

// Shared by the tests that synthesise speech with espeak-ng and cut it with sox.
namespace TestSupport {
// Runs a command-line tool to completion; false (with its output logged) unless it exits 0.
bool runTool(const QString &program, const QStringList &args);
// `count` words drawn from `vocabulary` by a seeded generator: the same text on every run.
QString randomWords(const QStringList &vocabulary, int count, unsigned seed);
} // namespace TestSupport
