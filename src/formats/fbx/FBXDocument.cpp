// FBX document: header, templates, global settings, object index, connections.
#include "formats/fbx/FBXDocument.h"
#include "formats/fbx/FBXAnimation.h"
#include "formats/fbx/FBXUtil.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace Vorlix {
namespace FBX {

using namespace Util;

namespace {

// File versions read: 7.1 (FBX 2011) to 7.5, whose binary records have 64-bit fields.
constexpr unsigned int kLowestVersion = 7100;
constexpr unsigned int kHighestVersion = 7500;

} // namespace

Object::Object(uint64_t id, const Element& element, const std::string& name)
    : mElement(element), mName(name), mId(id) {}

Object::~Object() = default;

Connection::Connection(uint64_t insertionOrder, uint64_t src, uint64_t dest, const std::string& prop,
                       const Document& doc)
    : src(src), dest(dest), mProp(prop), mInsertionOrder(insertionOrder), mDoc(doc) {}

LazyObject& Connection::LazySourceObject() const {
    return *mDoc.GetObject(src);
}

LazyObject& Connection::LazyDestinationObject() const {
    return *mDoc.GetObject(dest);
}

const Object* Connection::SourceObject() const {
    return LazySourceObject().Get();
}

const Object* Connection::DestinationObject() const {
    return LazyDestinationObject().Get();
}

FileGlobalSettings::FileGlobalSettings(const Document& doc, std::shared_ptr<const PropertyTable> props)
    : mProps(std::move(props)), mDoc(doc) {}

int FileGlobalSettings::TimeMode() const {
    const int mode = PropertyGet<int>(*mProps, "TimeMode", 0);
    return (mode < 0 || mode > 14) ? 0 : mode;
}

Document::Document(const Parser& parser, const ImportSettings& settings) : mSettings(settings), mParser(parser) {
    ReadHeader();
    ReadPropertyTemplates();
    ReadGlobalSettings();
    ReadObjects();
    ReadConnections();
}

Document::~Document() = default;

void Document::ReadHeader() {
    const Scope& sc = mParser.GetRootScope();
    const Element* ehead = sc["FBXHeaderExtension"];
    if (!ehead || !ehead->Compound()) {
        DOMError("no FBXHeaderExtension dictionary found");
    }
    const Scope& shead = *ehead->Compound();
    mFbxVersion = static_cast<unsigned int>(ParseTokenAsInt(GetRequiredToken(GetRequiredElement(shead, "FBXVersion", ehead), 0)));

    if (mFbxVersion < kLowestVersion) {
        DOMError("unsupported, old format version, supported are versions 7.1 to 7.5 (7100 to 7500)");
    }
    if (mFbxVersion > kHighestVersion) {
        if (mSettings.strictMode) {
            DOMError("unsupported, newer format version, supported are versions 7.1 to 7.5 (7100 to 7500)"
                     " (turn off strict mode to try anyhow) ");
        }
        DOMWarning("unsupported, newer format version, supported are versions 7.1 to 7.5 (7100 to 7500),"
                   " trying to read it nevertheless");
    }

    if (const Element* ecreator = shead["Creator"]) {
        mCreator = ParseTokenAsString(GetRequiredToken(*ecreator, 0));
    }
    const Element* etimestamp = shead["CreationTimeStamp"];
    if (etimestamp && etimestamp->Compound()) {
        const Scope& stimestamp = *etimestamp->Compound();
        const char* const fields[] = {"Year", "Month", "Day", "Hour", "Minute", "Second", "Millisecond"};
        for (size_t i = 0; i < 7; ++i) {
            mCreationTimeStamp[i] =
                static_cast<unsigned int>(ParseTokenAsInt(GetRequiredToken(GetRequiredElement(stimestamp, fields[i]), 0)));
        }
    }
}

void Document::ReadPropertyTemplates() {
    const Scope& sc = mParser.GetRootScope();
    const Element* edefs = sc["Definitions"];
    if (!edefs || !edefs->Compound()) {
        DOMWarning("no Definitions dictionary found");
        return;
    }
    const Scope& sdefs = *edefs->Compound();
    for (auto range = sdefs.FindAll("ObjectType"); range.first != range.second; ++range.first) {
        const Element& el = *range.first->second;
        const Scope* sc2 = el.Compound();
        if (!sc2) {
            DOMWarning("expected nested scope in ObjectType, ignoring", &el);
            continue;
        }
        if (el.Tokens().empty()) {
            DOMWarning("expected name for ObjectType element, ignoring", &el);
            continue;
        }
        const std::string oname = ParseTokenAsString(*el.Tokens()[0]);
        for (auto templs = sc2->FindAll("PropertyTemplate"); templs.first != templs.second; ++templs.first) {
            const Element& tel = *templs.first->second;
            const Scope* tsc = tel.Compound();
            if (!tsc) {
                DOMWarning("expected nested scope in PropertyTemplate, ignoring", &tel);
                continue;
            }
            if (tel.Tokens().empty()) {
                DOMWarning("expected name for PropertyTemplate element, ignoring", &tel);
                continue;
            }
            const std::string pname = ParseTokenAsString(*tel.Tokens()[0]);
            if (const Element* props = (*tsc)["Properties70"]) {
                mTemplates[oname + "." + pname] = std::make_shared<const PropertyTable>(*props, nullptr);
            }
        }
    }
}

void Document::ReadGlobalSettings() {
    const Scope& sc = mParser.GetRootScope();
    const Element* ehead = sc["GlobalSettings"];
    if (!ehead || !ehead->Compound()) {
        DOMWarning("no GlobalSettings dictionary found");
        mGlobals.reset(new FileGlobalSettings(*this, std::make_shared<const PropertyTable>()));
        return;
    }
    std::shared_ptr<const PropertyTable> props = GetPropertyTable(*this, "", *ehead, *ehead->Compound(), true);
    if (!props) {
        DOMError("GlobalSettings dictionary contains no property table");
    }
    mGlobals.reset(new FileGlobalSettings(*this, props));
}

void Document::ReadObjects() {
    const Scope& sc = mParser.GetRootScope();
    const Element* eobjects = sc["Objects"];
    if (!eobjects || !eobjects->Compound()) {
        DOMError("no Objects dictionary found");
    }
    mObjects[0].reset(new LazyObject(0, *eobjects, *this));

    for (const auto& el : eobjects->Compound()->Elements()) {
        const Element& element = *el.second;
        if (element.ValueCount() == 0) {
            DOMError("expected ID after object key", &element);
        }
        const char* err = nullptr;
        const uint64_t id = ParseTokenAsID(element.FirstValue(), err);
        if (err) {
            DOMError(err, &element);
        }
        if (id == 0) {
            DOMError("encountered object with implicitly defined id 0", &element);
        }
        std::unique_ptr<LazyObject>& slot = mObjects[id];
        if (slot) {
            DOMWarning("encountered duplicate object id, ignoring first occurrence", &element);
        }
        slot.reset(new LazyObject(id, element, *this));
        if (el.first == "AnimationStack") {
            mAnimationStacks.push_back(id);
        }
    }
}

void Document::ReadConnections() {
    const Scope& sc = mParser.GetRootScope();
    const Element* econns = sc["Connections"];
    if (!econns || !econns->Compound()) {
        DOMError("no Connections dictionary found");
    }
    uint64_t insertionOrder = 0;
    size_t propertySources = 0;
    for (auto range = econns->Compound()->FindAll("C"); range.first != range.second; ++range.first) {
        const Element& el = *range.first->second;
        std::string type;
        uint64_t src = 0;
        uint64_t dest = 0;
        std::string prop;
        try {
            type = ParseTokenAsString(GetRequiredToken(el, 0));
            // Links from a property ("PO", "PP": type, id, property, id[, property])
            // carry nothing the conversion reads.
            if (type == "PO" || type == "PP") {
                ++propertySources;
                continue;
            }
            src = ParseTokenAsID(GetRequiredToken(el, 1));
            dest = ParseTokenAsID(GetRequiredToken(el, 2));
            if (type == "OP") {
                prop = ParseTokenAsString(GetRequiredToken(el, 3));
            }
        } catch (const std::exception& e) {
            DOMWarning(std::string("ignoring unreadable connection: ") + e.what(), &el);
            continue;
        }

        if (mObjects.find(src) == mObjects.end()) {
            DOMWarning("source object for connection does not exist", &el);
            continue;
        }
        if (mObjects.find(dest) == mObjects.end()) {
            DOMWarning("destination object for connection does not exist", &el);
            continue;
        }
        mConnections.emplace_back(new Connection(insertionOrder++, src, dest, prop, *this));
        const Connection* c = mConnections.back().get();
        mSrcConnections.emplace(src, c);
        mDestConnections.emplace(dest, c);
    }
    if (propertySources != 0) {
        DOMWarning("ignoring " + std::to_string(propertySources) + " connections from properties (PO, PP)");
    }
}

const std::vector<const AnimationStack*>& Document::AnimationStacks() const {
    if (!mAnimationStacksResolved.empty() || mAnimationStacks.empty()) {
        return mAnimationStacksResolved;
    }
    mAnimationStacksResolved.reserve(mAnimationStacks.size());
    for (uint64_t id : mAnimationStacks) {
        LazyObject* lazy = GetObject(id);
        const AnimationStack* stack = lazy ? lazy->Get<AnimationStack>() : nullptr;
        if (!stack) {
            DOMWarning("failed to read AnimationStack object");
            continue;
        }
        mAnimationStacksResolved.push_back(stack);
    }
    return mAnimationStacksResolved;
}

LazyObject* Document::GetObject(uint64_t id) const {
    const auto it = mObjects.find(id);
    return it == mObjects.end() ? nullptr : it->second.get();
}

std::vector<const Connection*> Document::GetConnectionsSequenced(uint64_t id, bool isSrc, const ConnectionMap& conns,
                                                                 const char* const* classnames, size_t count) const {
    std::vector<const Connection*> temp;
    const auto range = conns.equal_range(id);
    for (auto it = range.first; it != range.second; ++it) {
        const Connection* c = it->second;
        if (classnames) {
            const Token& key = (isSrc ? c->LazyDestinationObject() : c->LazySourceObject()).GetElement().KeyToken();
            bool keep = false;
            for (size_t i = 0; i < count && !keep; ++i) {
                const size_t len = std::strlen(classnames[i]);
                keep = key.Length() == len && std::memcmp(key.begin(), classnames[i], len) == 0;
            }
            if (!keep) {
                continue;
            }
        }
        temp.push_back(c);
    }
    std::sort(temp.begin(), temp.end(), [](const Connection* a, const Connection* b) { return a->Compare(b); });
    return temp;
}

std::vector<const Connection*> Document::GetConnectionsBySourceSequenced(uint64_t source) const {
    return GetConnectionsSequenced(source, true, mSrcConnections, nullptr, 0);
}

std::vector<const Connection*> Document::GetConnectionsBySourceSequenced(uint64_t source, const char* classname) const {
    return GetConnectionsSequenced(source, true, mSrcConnections, &classname, 1);
}

std::vector<const Connection*> Document::GetConnectionsBySourceSequenced(uint64_t source, const char* const* classnames,
                                                                         size_t count) const {
    return GetConnectionsSequenced(source, true, mSrcConnections, classnames, count);
}

std::vector<const Connection*> Document::GetConnectionsByDestinationSequenced(uint64_t dest) const {
    return GetConnectionsSequenced(dest, false, mDestConnections, nullptr, 0);
}

std::vector<const Connection*> Document::GetConnectionsByDestinationSequenced(uint64_t dest,
                                                                              const char* classname) const {
    return GetConnectionsSequenced(dest, false, mDestConnections, &classname, 1);
}

std::vector<const Connection*> Document::GetConnectionsByDestinationSequenced(uint64_t dest,
                                                                              const char* const* classnames,
                                                                              size_t count) const {
    return GetConnectionsSequenced(dest, false, mDestConnections, classnames, count);
}

namespace Util {

std::shared_ptr<const PropertyTable> GetPropertyTable(const Document& doc, const std::string& templateName,
                                                      const Element& element, const Scope& sc, bool noWarn) {
    const Element* props = sc["Properties70"];
    std::shared_ptr<const PropertyTable> templateProps;
    if (!templateName.empty()) {
        const auto it = doc.Templates().find(templateName);
        if (it != doc.Templates().end()) {
            templateProps = it->second;
        }
    }
    if (!props) {
        if (!noWarn) {
            DOMWarning("property table (Properties70) not found", &element);
        }
        return templateProps ? templateProps : std::make_shared<const PropertyTable>();
    }
    return std::make_shared<const PropertyTable>(*props, templateProps);
}

} // namespace Util
} // namespace FBX
} // namespace Vorlix
