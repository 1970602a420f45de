// Where long material property lists may be searched through a table.
#pragma once

struct vxMaterial;

namespace Vorlix {

/** A material is only its public fields, which a caller may change between
 *  any two calls, so a lookup outside the library's own code reads the list
 *  as it is. While a trusted scope is open on the thread, a lookup or
 *  AddBinaryProperty by exact key, semantic and index in a long list answers
 *  from a table of that list instead, checked against the array, count and
 *  end entries it was made for. Trusted scopes go only around the library's
 *  own readers and steps, whose changes to a list either go through
 *  vxMaterial, change one of those, or are followed by MaterialListEdited; a
 *  caller's reader or step runs in an untrusted scope. The table is
 *  forgotten whenever the thread passes between trusted and untrusted. */
class MaterialIndexScope {
public:
    explicit MaterialIndexScope(bool trusted) noexcept;
    ~MaterialIndexScope();
    MaterialIndexScope(const MaterialIndexScope&) = delete;
    MaterialIndexScope& operator=(const MaterialIndexScope&) = delete;

private:
    bool mOuter;
};

/** Forgets the thread's table of the material's list after code changed the
 *  list through its fields in a way the table's checks may not see (entries
 *  replaced or rewritten while the count and both ends stay). */
void MaterialListEdited(const vxMaterial* mat) noexcept;

} // namespace Vorlix
