#pragma once

#include "quillmark/quillmark_codec.h"

#include <QByteArray>
#include <QFile>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <vector>

// One piece of a record inside one record block: offsets in the block's decoded data, end exclusive.
struct RecordSlice {
    qint64 blockOffset = 0;
    qint64 start = 0;
    qint64 end = 0;
    qint64 compressedSize = 0;
    bool operator==(const RecordSlice &) const = default;
};

struct RecordOffsetInfo {
    qint64 blockOffset = 0;
    qint64 start = 0;
    qint64 end = 0;
    qint64 compressedSize = 0;
    QList<RecordSlice> slices;
};

// Keys in file order, packed: one UTF-16 buffer and an end offset per key, so a million keys cost
// little more than their text.
class QuillmarkKeyList {
public:
    qsizetype size() const { return qsizetype(m_ids.size()); }
    qint64 id(qsizetype i) const { return m_ids[size_t(i)]; }
    QStringView text(qsizetype i) const
    {
        const quint32 from = i ? m_ends[size_t(i) - 1] : 0;
        return QStringView(m_text).sliced(from, m_ends[size_t(i)] - from);
    }
    // Ends the key whose text was appended to buffer() since the last one.
    void pushKey(qint64 id);
    QString &buffer() { return m_text; }
    void squeeze();
    qint64 memoryBytes() const;

private:
    std::vector<qint64> m_ids;
    std::vector<quint32> m_ends;
    QString m_text;
};

struct QuillmarkInitOptions {
    bool readHeader = true;
    bool readKeys = true;
    bool readRecordBlockInfo = true;
};

// What the background parse hands back: plain data only.
struct QuillmarkInitData {
    qint64 recordBlockOffset = 0;
    std::optional<QuillmarkKeyList> keyList;
    qint64 numEntries = 0;
    std::optional<QList<QPair<qint64, qint64>>> recordBlocks;
    qint64 totalDecompressed = 0;
    qint64 keyDataBytes = 0; // decoded key blocks, for memory figures
};

class Quillmark {
public:
    static constexpr qint64 kCacheLimit = 33554432; // 32 MiB of decoded record blocks

    explicit Quillmark(QString path);
    ~Quillmark();
    Quillmark(const Quillmark &) = delete;
    Quillmark &operator=(const Quillmark &) = delete;

    // Opens and reads what is asked, waiting for the background parse (tools, tests).
    void initDict(const QuillmarkInitOptions &options = {});
    // The same in two steps for callers on an event loop: the header is read now, the index parse
    // runs in a worker; hand its result to finishInit() on this thread. An empty parse is a finished
    // future holding default data.
    QFuture<QuillmarkInitData> startInit(const QuillmarkInitOptions &options = {});
    void finishInit(const QuillmarkInitOptions &options, QuillmarkInitData data);

    QString path() const { return m_path; }
    bool isMdx() const { return m_mdx; }
    bool isOpen() const { return m_file != nullptr; }
    const QMap<QString, QString> &header() const { return m_header; }
    qint64 numEntries() const { return m_numEntries; }
    double version() const { return m_version; }
    int numberWidth() const { return m_numberWidth; }
    QString encoding() const { return m_decoder.encoding(); }
    int encrypt() const { return m_encrypt; }
    const QMap<QString, QPair<QString, QString>> &styles() const { return m_styles; }
    const QuillmarkKeyList &keyList() const { return m_keys; }
    qint64 keyDataBytes() const { return m_keyDataBytes; }
    qsizetype recordBlockCount() const { return m_recordBlocks ? m_recordBlocks->size() : 0; }
    qint64 totalDecompressed() const { return m_total; }
    qint64 keyBlockOffset() const { return m_keyBlockOffset; }
    qint64 recordBlockOffset() const { return m_recordBlockOffset; }

    // Position in the sorted lookup index of a key equal to `key`, or -1.
    qsizetype lookupBinarySearch(QStringView key) const;
    // Position in the key list behind a lookup index position.
    qsizetype keyIndexAt(qsizetype lookupPos) const
    {
        return m_lookupIsFileOrder ? lookupPos : qsizetype(m_lookup[size_t(lookupPos)]);
    }

    std::optional<RecordOffsetInfo> locate(QStringView key);
    std::optional<RecordOffsetInfo> buildRecordOffsetInfo(qint64 start, qint64 end);
    QString readOneMdx(const RecordOffsetInfo &info);
    QByteArray readOneMdd(const RecordOffsetInfo &info);
    void close();

    // Every record in key order with all its slices, one block in memory at a time. `onItem` returns
    // false to stop the walk.
    using RecordVisitor = std::function<bool(QStringView key, const RecordOffsetInfo &info)>;
    void readWithOffset(const RecordVisitor &onItem) const;

    // Entry text as the store hands it out: NUL stripped at both ends, style markers applied.
    QString treatRecordMdxData(const QByteArray &bytes);
    static QString substituteStylesheet(
        const QString &text, const QMap<QString, QPair<QString, QString>> &styles);
    static QByteArray fastDecrypt(QByteArray data, QByteArrayView key);

    // Block cache, visible for tests.
    qint64 cachedBytes() const { return m_cacheBytes; }
    qsizetype cachedBlocks() const { return qsizetype(m_cache.size()); }
    void cacheRecordBlock(qint64 offset, qint64 compressedSize, const QByteArray &data);
    int blockDecodes() const { return m_blockDecodes; }

private:
    struct InitParams {
        QString path;
        qint64 keyBlockOffset;
        double version;
        int numberWidth;
        int encrypt;
        QString encoding;
        bool readKeys;
        bool readRecordBlockInfo;
    };
    static QuillmarkInitData initDictIsolate(const InitParams &params);
    InitParams paramsFor(const QuillmarkInitOptions &options) const;

    void openMain();
    void readHeader();
    void parseHeader(const QString &text);
    void configureEncoding(const QString &encoding);
    QuillmarkKeyList readKeys(qint64 *keyDataBytes);
    void skipKeys();
    struct KeyBlockInfo {
        qint64 compressed;
        qint64 decompressed;
        qint64 entries;
    };
    QList<KeyBlockInfo> decodeKeyBlockInfo(QByteArray index, qint64 declared);
    void decodeKeyBlock(
        QByteArrayView blocks, const QList<KeyBlockInfo> &info, QuillmarkKeyList &out, qint64 *keyDataBytes);
    void splitKeyBlock(QByteArrayView block, qint64 entries, QuillmarkKeyList &out);
    QList<QPair<qint64, qint64>> readRecordBlockInfoFrom(QFile &file) const;
    void rebuildLookupKeyList();
    void rebuildTrimmedKeyList();
    // Position in the key list of the first key (in file order) whose trimmed text is `key`, or -1.
    qsizetype trimmedKeySearch(QStringView key) const;
    void buildRecordBlockIndex();
    QByteArray readRecordData(const RecordOffsetInfo &info);
    QByteArray takeCachedRecordBlock(qint64 offset, qint64 compressedSize);
    qsizetype blockIndexOf(qint64 offset, qint64 compressedSize) const;

    QString m_path;
    QMap<QString, QPair<QString, QString>> m_styles;
    qint64 m_numEntries = 0;
    int m_numberWidth = 8;
    qint64 m_keyBlockOffset = 0;
    qint64 m_recordBlockOffset = 0;
    bool m_mdx = false;
    double m_version = 0;
    QuillmarkCodec::TextDecoder m_decoder;
    bool m_headerRead = false;
    std::unique_ptr<QFile> m_file;
    QuillmarkKeyList m_keys;
    std::vector<quint32> m_lookup;
    bool m_lookupIsFileOrder = true; // most files are sorted: no position table then
    std::vector<quint32> m_trimmed; // keys with white space at an end, by trimmed text
    int m_encrypt = 0;
    std::optional<QList<QPair<qint64, qint64>>> m_recordBlocks;
    qint64 m_total = 0;
    std::vector<qint64> m_blockStarts;
    std::vector<qint64> m_blockOffsets;
    qint64 m_keyDataBytes = 0;

    struct CacheEntry {
        QPair<qint64, qint64> key;
        QByteArray data;
    };
    std::list<CacheEntry> m_cache; // least recently used first
    QHash<QPair<qint64, qint64>, std::list<CacheEntry>::iterator> m_cacheIndex;
    qint64 m_cacheBytes = 0;
    int m_blockDecodes = 0;

    QMap<QString, QString> m_header;
};
