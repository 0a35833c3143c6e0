#pragma once

class DictionaryController;
class VocabularyController;

namespace VocabularyLinks {
// The card and the vocabulary keep one saved set: a word the card saves goes on top of the
// vocabulary's lists at once, and a word deleted here loses the card's "In vocabulary" mark.
void joinDictionary(VocabularyController *vocabulary, DictionaryController *dictionary);
} // namespace VocabularyLinks
