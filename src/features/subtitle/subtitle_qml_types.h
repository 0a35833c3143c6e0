/*
 * Registers the two controllers as QML types from outside their own headers, under their own class
 * names, so QML can name and read them but not construct them.
 */
#pragma once

#include "services/subtitle/subtitle_controller.h"
#include "services/subtitle/transcription_controller.h"

#include <QtQml/qqmlregistration.h>

// QML reads the subtitle and transcription controllers' properties through these.
struct SubtitleControllerForeign {
    Q_GADGET
    QML_FOREIGN(SubtitleController)
    QML_NAMED_ELEMENT(SubtitleController)
    QML_UNCREATABLE("made by the service graph")
};

struct TranscriptionControllerForeign {
    Q_GADGET
    QML_FOREIGN(TranscriptionController)
    QML_NAMED_ELEMENT(TranscriptionController)
    QML_UNCREATABLE("made by the service graph")
};
