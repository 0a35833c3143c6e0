/*
 * Hooks one callback into each controller, so an added word flows from dictionary to vocabulary
 * and a deletion flows back.
 */
#include "features/vocabulary/vocabulary_links.h"

#include "features/dictionary/dictionary_controller.h"
#include "features/vocabulary/vocabulary_controller.h"

#include <QPointer>

void VocabularyLinks::joinDictionary(VocabularyController *vocabulary, DictionaryController *dictionary)
{
    if (!vocabulary || !dictionary)
        return;
    // Guarded pointers: either controller may be destroyed first, and the other's callback then
    // does nothing.
    QPointer<VocabularyController> v(vocabulary);
    QPointer<DictionaryController> d(dictionary);
    dictionary->setOnWordAdded([v](const PodcastVocabItem &item) {
        if (v)
            v->insertAdded(item);
    });
    vocabulary->setOnWordDeleted([d](const QString &word) {
        if (d)
            d->forgetSavedWord(word);
    });
}
