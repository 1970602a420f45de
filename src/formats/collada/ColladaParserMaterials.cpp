// Collada parser: images, materials, effects, lights and cameras.
#include "formats/collada/ColladaImporter.h"
#include "formats/collada/ColladaParser.h"

#include "common/ParsingUtils.h"
#include "common/fast_atof.h"

#include <cstring>

namespace Vorlix {

using namespace Collada;

// ---------------------------------------------------------------------------
// Images

void ColladaParser::ReadImageLibrary() {
    // ReadLibrary finds the image elements and passes each id to the lambda, which files the
    // result under that id. The entry must exist before ReadImage runs, because the reader
    // functions write straight into it through the reference.
    ReadLibrary("library_images", "image", [this](const std::string& id) {
        Image& image = mImageLibrary[id];
        // Resets the entry, so a repeated id starts from defaults and nothing from the earlier
        // element, such as its embedded data, mixes with the new one.
        image = Image();
        ReadImage(image);
    });
}

// Unlisted elements are treated by version: in 1.5 they are entered, so a ref or hex below a
// wrapper still reaches this loop, while in other versions they are skipped together with their
// contents. Entering wrappers means their closing tags turn up here too, hence PassOver.
void ColladaParser::ReadImage(Image& image) {
    ForEachChild("image", OtherEnd::PassOver, [this, &image] {
        if (IsCurrentElement("image")) {
            // A nested image has the same name as the element being read, so it is skipped whole
            // to keep its closing tag from being taken for the outer one.
            SkipElement();
        } else if (IsCurrentElement("init_from")) {
            ReadImageInitFrom(image);
        } else if (mFormat != FormatVersion::V1_5) {
            SkipElement();
        } else if (IsCurrentElement("ref") || IsCurrentElement("hex")) {
            ReadImageSource(image);
        }
        // Other elements are wrappers; their children are read by this loop.
    });
}

void ColladaParser::ReadImageInitFrom(Image& image) {
    if (mFormat == FormatVersion::V1_5) {
        // Attributes belong to the element the reader stands on, so both are looked up before the
        // content is read. An index of 0, or none, gives no warning; if both are above 0, only the
        // array index is reported.
        const int arrayIndex = TestAttribute("array_index");
        const int mipIndex = TestAttribute("mip_index");
        if (arrayIndex >= 0 && mReader->getAttributeValueAsInt(arrayIndex) > 0) {
            ColladaImporter::LogWarn("Ignoring texture array index");
        } else if (mipIndex >= 0 && mReader->getAttributeValueAsInt(mipIndex) > 0) {
            ColladaImporter::LogWarn("Ignoring MIP map layer");
        }
    }
    if (mFormat == FormatVersion::V1_3) return; // the content is passed over

    // A file name as text, or <ref> and <hex> children, in either version.
    ForEachChildAndText(
        "init_from", [this, &image] { ReadImageSource(image); },
        [&image](const char* text) {
            // Empty text must not overwrite a name that a ref child has already supplied.
            if (*text) image.mFileName = text;
        });
    // A 1.4 image that yields neither a name nor data gets a placeholder, so an empty init_from
    // ends up as "unknown_texture". In 1.5 both fields stay empty, since the source may still come
    // from elsewhere in the image element.
    if (mFormat == FormatVersion::V1_4 && image.mFileName.empty() && image.mImageData.empty()) {
        image.mFileName = "unknown_texture";
    }
}

// Handles one ref or hex for both callers, and skips any other element it is given. A file name
// takes precedence over embedded data that comes later: once mFileName is set, a hex element falls
// through to the skip.
void ColladaParser::ReadImageSource(Image& image) {
    if (IsCurrentElement("ref")) {
        // An empty ref has no text and no separate closing tag, so testing for one would run into
        // the next element.
        if (!mReader->isEmptyElement()) {
            if (const char* text = TestTextContent()) image.mFileName = text;
            TestClosing("ref");
        }
    } else if (IsCurrentElement("hex") && image.mFileName.empty()) {
        // The format attribute must be fetched before GetTextContent moves the reader off the hex
        // start tag. Without it the bytes are still decoded and mEmbeddedFormat keeps its value.
        const int format = TestAttribute("format");
        if (format >= 0) {
            image.mEmbeddedFormat = AttributeText(format);
        } else {
            ColladaImporter::LogWarn("Unknown image file format");
        }
        const char* text = GetTextContent();
        const char* end = text;
        while (!IsSpaceOrNewLine(*end)) ++end;
        // Two digits make one byte, and the division drops an odd last digit: 6 characters give 3
        // bytes, and so do 7.
        const size_t bytes = static_cast<size_t>(end - text) / 2;
        image.mImageData.resize(bytes);
        for (size_t i = 0; i < bytes; ++i) {
            const int high = HexDigitValue(text[2 * i]);
            const int low = HexDigitValue(text[2 * i + 1]);
            // The first digit of a pair is the high half, so "1F" becomes 1 * 16 + 15 = 31. The
            // mask keeps the result within 0 to 255.
            image.mImageData[i] = static_cast<unsigned char>((high * 16 + low) & 0xff);
        }
        TestClosing("hex");
    } else {
        SkipElement();
    }
}

// ---------------------------------------------------------------------------
// Materials

void ColladaParser::ReadMaterialLibrary() {
    ReadLibrary("library_materials", "material", [this](const std::string& id) {
        Material& material = mMaterialLibrary[id];
        material = Material();
        ReadMaterial(material);
    });
}

// All that is kept of a material is the effect it refers to; the colours and textures are stored
// in the effect library under that effect's own id.
void ColladaParser::ReadMaterial(Material& material) {
    ForEachChild("material", OtherEnd::Throw, [this, &material] {
        if (IsCurrentElement("instance_effect")) {
            InstanceUrlId("instance_effect", AttributeText(GetAttribute("url")), material.mEffect);
        }
        // Runs for instance_effect as well: its url has been taken by then, and its children are
        // not used. The url must be read first, because skipping moves the reader past the
        // element.
        SkipElement();
    });
}

// ---------------------------------------------------------------------------
// Effects

void ColladaParser::ReadEffectLibrary() {
    ReadLibrary("library_effects", "effect", [this](const std::string& id) {
        Effect& effect = mEffectLibrary[id];
        effect = Effect();
        ReadEffect(effect);
    });
}

// Profiles other than profile_COMMON are skipped whole, so parameters and colours found in them
// never reach the effect.
void ColladaParser::ReadEffect(Effect& effect) {
    ForEachChild("effect", OtherEnd::Throw, [this, &effect] {
        if (IsCurrentElement("profile_COMMON")) {
            ReadEffectProfileCommon(effect);
        } else {
            SkipElement();
        }
    });
}

// One flat loop covers several levels of nesting. The technique and the shading element are
// entered rather than read by a method of their own, so diffuse inside phong inside technique
// arrives here like a direct child.
void ColladaParser::ReadEffectProfileCommon(Effect& effect) {
    ForEachChild("profile_COMMON", OtherEnd::PassOver, [this, &effect] {
        if (IsCurrentElement("newparam")) {
            const std::string sid = AttributeText(GetAttribute("sid"));
            EffectParam& param = effect.mParams[sid];
            // A repeated sid replaces the earlier parameter completely, so no type or reference is
            // left over from it.
            param = EffectParam();
            ReadEffectParam(param);
        } else if (IsCurrentElement("technique") || IsCurrentElement("extra")) {
            // read through
        } else if (IsCurrentElement("constant")) {
            // Records the shading model and goes on; the element's children come up in later
            // rounds of the loop. If several shading elements occur, the last one read decides.
            effect.mShadeType = ShadeType::Constant;
        } else if (IsCurrentElement("lambert")) {
            effect.mShadeType = ShadeType::Lambert;
        } else if (IsCurrentElement("phong")) {
            effect.mShadeType = ShadeType::Phong;
        } else if (IsCurrentElement("blinn")) {
            effect.mShadeType = ShadeType::Blinn;
        } else if (IsCurrentElement("emission")) {
            // Colour and texture have separate targets, and whichever child is present fills its
            // own. The other one keeps the value it had.
            ReadEffectColor(effect.mEmissive, effect.mTexEmissive);
        } else if (IsCurrentElement("ambient")) {
            ReadEffectColor(effect.mAmbient, effect.mTexAmbient);
        } else if (IsCurrentElement("diffuse")) {
            ReadEffectColor(effect.mDiffuse, effect.mTexDiffuse);
        } else if (IsCurrentElement("specular")) {
            ReadEffectColor(effect.mSpecular, effect.mTexSpecular);
        } else if (IsCurrentElement("reflective")) {
            ReadEffectColor(effect.mReflective, effect.mTexReflective);
        } else if (IsCurrentElement("transparent")) {
            ReadEffectColor(effect.mTransparent, effect.mTexTransparent);
        } else if (IsCurrentElement("shininess")) {
            ReadEffectFloat(effect.mShininess);
        } else if (IsCurrentElement("reflectivity")) {
            ReadEffectFloat(effect.mReflectivity);
        } else if (IsCurrentElement("transparency")) {
            ReadEffectFloat(effect.mTransparency);
        } else if (IsCurrentElement("index_of_refraction")) {
            ReadEffectFloat(effect.mRefractIndex);
        } else if (IsCurrentElement("double_sided")) {
            effect.mDoubleSided = ReadBoolFromTextContent();
        } else if (IsCurrentElement("bump")) {
            // Only the texture of a bump element is kept. ReadEffectColor needs somewhere to put a
            // colour, so one that appears here is read and dropped.
            vxColor4D scratch;
            ReadEffectColor(scratch, effect.mTexBump);
        } else if (IsCurrentElement("wireframe")) {
            effect.mWireframe = ReadBoolFromTextContent();
            TestClosing("wireframe");
        } else if (IsCurrentElement("faceted")) {
            effect.mFaceted = ReadBoolFromTextContent();
            TestClosing("faceted");
        } else {
            SkipElement();
        }
    });
}

// Stores one link of a chain and does not follow it. With sampler "s" whose source is "f", and
// surface "f" whose init_from is "img", the parameters hold s -> "f" and f -> "img". Whoever
// resolves a texture has to take these steps, using mType to tell what mReference names.
void ColladaParser::ReadEffectParam(EffectParam& param) {
    ForEachChild("newparam", OtherEnd::Return, [this, &param] {
        if (IsCurrentElement("surface")) {
            // The image its <init_from> names; other children are passed over.
            param.mType = ParamType::Surface;
            ForEachChild("surface", OtherEnd::Throw, [this, &param] {
                if (IsCurrentElement("init_from")) {
                    param.mReference = GetTextContent();
                    TestClosing("init_from");
                } else {
                    SkipElement();
                }
            });
        } else if (IsCurrentElement("sampler2D")) {
            // A surface sid in <source>, or an image in <instance_image>.
            param.mType = ParamType::Sampler;
            ForEachChild("sampler2D", OtherEnd::Throw, [this, &param] {
                if (IsCurrentElement("source")) {
                    param.mReference = GetTextContent();
                    TestClosing("source");
                } else if (IsCurrentElement("instance_image")) {
                    // Here the reference names an image directly, with no surface in between, yet
                    // it lands in the same field as a source sid and with the same Sampler type. A
                    // lookup must therefore allow for both.
                    InstanceUrlId("instance_image", AttributeText(GetAttribute("url")), param.mReference);
                    SkipElement();
                } else {
                    SkipElement();
                }
            });
        } else {
            SkipElement();
        }
    });
}

void ColladaParser::ReadEffectColor(vxColor4D& color, Sampler& sampler) {
    // The method serves many elements, so the name that ends the loop comes from the current one.
    // It is copied because the loop moves the reader on while the name is still needed.
    const std::string name = mReader->getNodeName();
    ForEachChild(name.c_str(), OtherEnd::PassOver, [this, &color, &sampler] {
        if (IsCurrentElement("color")) {
            float values[4];
            ReadFloats(GetTextContent(), values, 4, "color");
            // Four values are read, the last being alpha.
            color = vxColor4D(values[0], values[1], values[2], values[3]);
            TestClosing("color");
        } else if (IsCurrentElement("texture")) {
            // This is the name written in the document, which may be the sid of a sampler
            // parameter, so it is stored as it stands and not looked up here.
            sampler.mName = AttributeText(GetAttribute("texture"));
            const int texcoord = TestAttribute("texcoord");
            // The attribute is optional; without it the sampler's channel keeps its earlier value.
            if (texcoord >= 0) sampler.mUVChannel = AttributeText(texcoord);
            // The children (extra, technique) are read by this loop.
        } else if (IsCurrentElement("technique")) {
            const char* profile = AttributeText(GetAttribute("profile"));
            // Tool-specific sampler settings are accepted from these three profiles only, and the
            // comparison is case-sensitive. Any other technique is skipped with its contents.
            if (!std::strcmp(profile, "MAYA") || !std::strcmp(profile, "MAX3D") || !std::strcmp(profile, "OKINO")) {
                ReadSamplerProperties(sampler);
            } else {
                SkipElement();
            }
        } else if (IsCurrentElement("extra")) {
            // read through
        } else {
            SkipElement();
        }
    });
}

// The value changes only if a float child is found. With any other child, such as a param
// reference, the caller's default stays in place.
void ColladaParser::ReadEffectFloat(float& value) {
    const std::string name = mReader->getNodeName();
    ForEachChild(name.c_str(), OtherEnd::Return, [this, &value] {
        if (IsCurrentElement("float")) {
            fast_atoreal_move<float>(GetTextContent(), value);
            TestClosing("float");
        } else {
            SkipElement();
        }
    });
}

// Reads the settings inside a technique that ReadEffectColor has accepted. A setting that is
// absent leaves its sampler field alone, so each can be given independently of the others.
void ColladaParser::ReadSamplerProperties(Sampler& sampler) {
    ForEachChild("technique", OtherEnd::PassOver, [this, &sampler] {
        const std::string name = mReader->getNodeName();
        bool known = true;
        if (name == "wrapU") {
            sampler.mWrapU = ReadBoolFromTextContent();
        } else if (name == "wrapV") {
            sampler.mWrapV = ReadBoolFromTextContent();
        } else if (name == "mirrorU") {
            sampler.mMirrorU = ReadBoolFromTextContent();
        } else if (name == "mirrorV") {
            sampler.mMirrorV = ReadBoolFromTextContent();
        } else if (name == "repeatU") {
            // Repeat becomes the scale and offset the translation of the UV transform, one axis
            // per element: repeatU 2 without a repeatV changes x alone.
            sampler.mTransform.mScaling.x = ReadFloatFromTextContent();
        } else if (name == "repeatV") {
            sampler.mTransform.mScaling.y = ReadFloatFromTextContent();
        } else if (name == "offsetU") {
            sampler.mTransform.mTranslation.x = ReadFloatFromTextContent();
        } else if (name == "offsetV") {
            sampler.mTransform.mTranslation.y = ReadFloatFromTextContent();
        } else if (name == "rotateUV") {
            sampler.mTransform.mRotation = ReadFloatFromTextContent();
        } else if (name == "blend_mode") {
            const char* text = GetTextContent();
            // Only the start of the text is compared and case is ignored, so "Add" and "ADDITIVE"
            // both select vxTextureOp_Add. An unmatched mode logs a warning and leaves mOp
            // unchanged.
            if (Ascii::StartsWithNoCase(text, "ADD")) {
                sampler.mOp = vxTextureOp_Add;
            } else if (Ascii::StartsWithNoCase(text, "SUBTRACT")) {
                sampler.mOp = vxTextureOp_Subtract;
            } else if (Ascii::StartsWithNoCase(text, "MULTIPLY")) {
                sampler.mOp = vxTextureOp_Multiply;
            } else {
                ColladaImporter::LogWarn("Unsupported MAYA texture blend mode");
            }
        } else if (name == "weighting" || name == "amount") {
            // Both names write one field, so if both appear the later one wins.
            sampler.mWeighting = ReadFloatFromTextContent();
        } else if (name == "mix_with_previous_layer") {
            sampler.mMixWithPrevious = ReadFloatFromTextContent();
        } else {
            known = false; // passed over; nested values are still found
        }
        // Elements whose text was read must have their closing tag checked here. An unknown
        // element has only been entered, and its next node may be a child, so the test would fail
        // on it.
        if (known) TestClosing(name.c_str());
    });
}

// ---------------------------------------------------------------------------
// Lights

void ColladaParser::ReadLightLibrary() {
    ReadLibrary("library_lights", "light", [this](const std::string& id) {
        Light& light = mLightLibrary[id];
        light = Light();
        ReadLight(light);
    });
}

// The light type and its values are read in the same loop, because the type element is a wrapper
// around them. A value is stored whatever the type, so a falloff angle is kept even for a light
// that is not a spot.
void ColladaParser::ReadLight(Light& light) {
    ForEachChild("light", OtherEnd::PassOver, [this, &light] {
        const std::string name = mReader->getNodeName();
        // Numeric elements only choose their target field here; the reading and the closing test
        // are done once at the end of the round. It stays null for wrappers and for the colour,
        // which has handled its own closing tag.
        float* number = nullptr;
        if (name == "light") {
            SkipElement();
        } else if (name == "spot") {
            light.mType = vxLightSource_SPOT;
        } else if (name == "ambient") {
            light.mType = kAmbientLight;
        } else if (name == "directional") {
            light.mType = vxLightSource_DIRECTIONAL;
        } else if (name == "point") {
            light.mType = vxLightSource_POINT;
        } else if (name == "color") {
            float values[3];
            ReadFloats(GetTextContent(), values, 3, "color");
            light.mColor = vxColor3D(values[0], values[1], values[2]);
            TestClosing("color");
        } else if (name == "constant_attenuation") {
            number = &light.mAttConstant;
        } else if (name == "linear_attenuation") {
            number = &light.mAttLinear;
        } else if (name == "quadratic_attenuation") {
            number = &light.mAttQuadratic;
        } else if (name == "falloff_angle" || name == "hotspot_beam") {
            // Two element names share this field, as outer_cone and falloff share mOuterAngle. If
            // both names of a pair appear, the last one read is kept.
            number = &light.mFalloffAngle;
        } else if (name == "falloff_exponent") {
            number = &light.mFalloffExponent;
        } else if (name == "outer_cone" || name == "falloff") {
            number = &light.mOuterAngle;
        } else if (name == "penumbra_angle") {
            number = &light.mPenumbraAngle;
        } else if (name == "intensity") {
            number = &light.mIntensity;
        }
        // Other elements are wrappers; their children are read by this loop.
        if (number) {
            *number = ReadFloatFromTextContent();
            // The name was copied at the start of the round, since by now the reader has moved off
            // the start tag.
            TestClosing(name.c_str());
        }
    });
}

// ---------------------------------------------------------------------------
// Cameras

void ColladaParser::ReadCameraLibrary() {
    ReadLibrary("library_cameras", "camera", [this](const std::string& id) {
        // A repeated id keeps the values read before.
        Camera& camera = mCameraLibrary[id];
        // The name is an attribute of the camera element itself, so it has to be taken before
        // ReadCamera moves on to the children.
        const int name = TestAttribute("name");
        if (name >= 0) camera.mName = AttributeText(name);
        ReadCamera(camera);
    });
}

// Perspective and orthographic cameras share the same two fields, so mHorFov and mVerFov hold
// angles for the first and magnifications for the second. An xmag of 2 inside orthographic gives
// mOrtho true and mHorFov 2; code using these fields must check mOrtho first.
void ColladaParser::ReadCamera(Camera& camera) {
    ForEachChild("camera", OtherEnd::PassOver, [this, &camera] {
        if (IsCurrentElement("camera")) {
            SkipElement();
        } else if (IsCurrentElement("orthographic")) {
            // As the parent element, orthographic is met before xmag and ymag, so the flag is
            // already set when they choose which closing tag to expect.
            camera.mOrtho = true;
        } else if (IsCurrentElement("xfov") || IsCurrentElement("xmag")) {
            camera.mHorFov = ReadFloatFromTextContent();
            TestClosing(camera.mOrtho ? "xmag" : "xfov");
        } else if (IsCurrentElement("yfov") || IsCurrentElement("ymag")) {
            camera.mVerFov = ReadFloatFromTextContent();
            TestClosing(camera.mOrtho ? "ymag" : "yfov");
        } else if (IsCurrentElement("aspect_ratio")) {
            camera.mAspect = ReadFloatFromTextContent();
            TestClosing("aspect_ratio");
        } else if (IsCurrentElement("znear")) {
            camera.mZNear = ReadFloatFromTextContent();
            TestClosing("znear");
        } else if (IsCurrentElement("zfar")) {
            camera.mZFar = ReadFloatFromTextContent();
            TestClosing("zfar");
        }
        // Other elements (optics, technique_common, perspective) are read through.
    });
}

} // namespace Vorlix
