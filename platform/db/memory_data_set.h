// TMemoryDataSet: a small data set over records kept in a vector, in the
// order of one index field, for the framework's tests. It follows a master
// through a master link by showing only the records whose detail field
// equals the master's field.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/db/data_set.h"
#include "platform/db/master_data_link.h"

namespace platform::db::testing {

class TMemoryDataSet : public TDataSet {
 public:
  explicit TMemoryDataSet(TComponent* owner = nullptr);
  ~TMemoryDataSet() override;

  // Field definitions given before opening.
  void DefineField(const std::string& name, TFieldType type, int size = 0, bool required = false);
  // Records are shown in the order of this field (empty: insertion order).
  void SetIndexFieldName(const std::string& name);
  void SetReadOnly(bool read_only) { read_only_ = read_only; }

  void SetMasterSource(TDataSource* source);
  TDataSource* GetDataSource() const override;
  // `master_field` of the master must equal `detail_field` of this set.
  void SetMasterFields(const std::string& master_field, const std::string& detail_field);

  // Adds a record with one value per field definition (null: no value),
  // through Append and Post.
  void AppendRecord(const std::vector<Variant>& values);

  // Key editing on one key buffer over the index field, the way a table
  // sets its search key: SetKey enters the key-editing state on a cleared
  // buffer (Post keeps the key, Cancel puts the old one back); AssignKey
  // assigns the values to the index field in a passing key state and keeps
  // whether anything was assigned.
  void SetKey();
  void AssignKey(const std::vector<Variant>& values);
  bool KeyModified() const { return key_modified_; }

  Variant Lookup(std::string_view key_fields, const Variant& key_values,
                 std::string_view result_fields) override;
  bool GetFieldData(TField& field, void* buffer) override;
  void SetFieldData(TField& field, const void* buffer) override;
  std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode) override;
  bool GetIsIndexField(TField& field) override;

  bool IsSequenced() override { return !Filtered(); }
  // The ring and the calculated-fields area, for the tests to see.
  using TDataSet::BufferCount;
  using TDataSet::CalcFieldsSize;

  // How many records the cursor read (GetRecord successes).
  int ReadCount() const { return read_count_; }

 protected:
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& buffer) override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool do_check) override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() override { return open_; }
  void InternalFirst() override { position_ = -1; }
  void InternalLast() override { position_ = static_cast<int>(order_.size()); }
  void InternalInitRecord(TRecordBuffer buffer) override;
  void InitRecord(TRecordBuffer buffer) override;
  void ClearCalcFields(TRecordBuffer buffer) override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalDelete() override;
  void InternalInitFieldDefs() override;
  void InternalGotoBookmark(const uint8_t* bookmark) override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
  void GetBookmarkData(TRecordBuffer buffer, uint8_t* data) override;
  void SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) override;
  int GetRecordCount() override;
  int GetRecNo() override;
  int GetRecordSize() override { return record_size_; }
  bool GetCanModify() override { return !read_only_; }
  void PostKeyBuffer(bool commit) override;

 private:
  class BlobStream;
  struct Column {
    std::string name;
    TFieldType type;
    int size;
    bool required;
  };
  struct Row {
    int32_t id;
    std::vector<uint8_t> image;
  };

  TRecordBuffer ActiveRecordBuffer();
  int RowOfId(int32_t id) const;
  int PositionOfId(int32_t id) const;
  bool Accept(int position);
  bool Matches(int position, const std::vector<TField*>& fields, const Variant& values);
  int Find(std::string_view key_fields, const Variant& values);
  void RebuildOrder();
  void MasterChanged();
  void MasterDisabled();
  int32_t StoreBlob(const std::vector<uint8_t>& data);

  std::vector<Column> columns_;
  std::vector<int> offsets_;  // per field number - 1: offset of the null flag in the image
  std::vector<Row> rows_;
  std::vector<int> order_;  // indexes into rows_ shown, in index order
  std::vector<std::vector<uint8_t>> blobs_;
  std::string index_field_;
  int position_ = -1;
  int record_size_ = 0;
  int32_t last_id_ = 0;
  bool open_ = false;
  bool read_only_ = false;
  int read_count_ = 0;
  TRecordBuffer filter_record_ = nullptr;
  std::vector<uint8_t> key_record_;
  std::vector<uint8_t> saved_key_record_;
  bool key_modified_ = false;
  bool saved_key_modified_ = false;
  std::vector<uint8_t> old_value_record_;

  TMasterDataLink master_link_{*this};
  std::string detail_field_;
  Variant range_value_;
  bool range_active_ = false;
};

}  // namespace platform::db::testing
