#pragma once

struct PendingTranscription;

namespace TranscriptionNotice {
// The 6 s banner at the top for a transcript that became ready off screen; a tap closes every
// notice and opens the episode, which starts playing.
void showReady(const PendingTranscription &entry);
} // namespace TranscriptionNotice
