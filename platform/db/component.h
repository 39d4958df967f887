// TComponent: the base of every framework object that has a name, an owner
// and a life tied to that owner.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace platform::db {

// A component name that is already taken among the owner's components.
class EComponentError : public Exception {
 public:
  using Exception::Exception;
};

// Flags of what is happening to a component.
enum TComponentStateFlag : unsigned {
  csLoading = 1u << 0,     // being read from its stored form data
  csWriting = 1u << 1,     // being written to its stored form data
  csDestroying = 1u << 2,  // being destroyed
};

enum TOperation { opInsert, opRemove };

// A component belongs to its owner: the owner destroys the components it
// owns when it is destroyed. A component destroyed earlier leaves its
// owner's list by itself. Components may ask to be told when another
// component goes (FreeNotification); every component of the same owner is
// told as well, so that references between siblings never dangle.
class TComponent {
 public:
  explicit TComponent(TComponent* owner = nullptr);
  virtual ~TComponent();

  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  const std::string& Name() const { return name_; }
  // Raises EComponentError when another component of the same owner has the
  // name (compared without regard to case).
  virtual void SetName(std::string_view name);

  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const;  // raises EListError out of range
  TComponent* FindComponent(std::string_view name) const;

  unsigned ComponentState() const { return state_; }
  bool IsLoading() const { return (state_ & csLoading) != 0; }
  bool IsWriting() const { return (state_ & csWriting) != 0; }
  bool IsDestroying() const { return (state_ & csDestroying) != 0; }

  // Stored form data: BeginLoading marks this component and those it owns as
  // loading; EndLoading clears the mark and calls Loaded on each of them,
  // owned components first, so deferred work (opening a table stored as
  // active) runs once every property is in place. A failure of Loaded passes
  // on to the caller.
  void BeginLoading();
  void EndLoading();
  void SetWriting(bool writing);

  // `component` is told through Notification(this, opRemove) when this
  // component is destroyed.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

 protected:
  // Called when `component` is inserted into or removed from the owner's
  // list, or is destroyed after FreeNotification. A component that keeps a
  // pointer to another forgets it here.
  virtual void Notification(TComponent* component, TOperation operation);
  // End of loading; the base clears csLoading.
  virtual void Loaded();
  // Marks this component and those it owns as being destroyed. A descendant
  // that must still run its own virtual operations while it goes (closing a
  // data set) calls it first in its destructor.
  void Destroying();

 private:
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);
  void NotifyRemoval(TComponent* component);

  std::string name_;
  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> free_notifies_;
  unsigned state_ = 0;
};

}  // namespace platform::db
