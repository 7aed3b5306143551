/*
 * Turns the upper-case class names of a file into their usual mixed-case spelling. Two constant
 * lists feed one sorted table, which is built on first use and then only read, and each lookup is
 * a binary search in it. The capitals inside a name cannot be worked out from upper-case text,
 * which is why the names have to be listed. A name that is not in the table still gets a readable
 * spelling from a simple rule, so a lookup has no failure result for callers to handle.
 */
#include "interpret/ifc_class_names.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace quarnix::interpret {
namespace {

// Occurrence classes that have a matching `...Type` class; the type names
// are derived from these rather than listed twice.
constexpr std::string_view kTyped[] = {
    "IfcActuator", "IfcAirTerminal", "IfcAirTerminalBox", "IfcAirToAirHeatRecovery", "IfcAlarm",
    "IfcAudioVisualAppliance", "IfcBeam", "IfcBearing", "IfcBoiler", "IfcBuildingElementPart",
    "IfcBuildingElementProxy", "IfcBuiltElement", "IfcBurner", "IfcCableCarrierFitting",
    "IfcCableCarrierSegment", "IfcCableFitting", "IfcCableSegment", "IfcCaissonFoundation",
    "IfcChiller", "IfcChimney", "IfcCivilElement", "IfcCoil", "IfcColumn",
    "IfcCommunicationsAppliance", "IfcCompressor", "IfcCondenser", "IfcController",
    "IfcConveyorSegment", "IfcCooledBeam", "IfcCoolingTower", "IfcCourse", "IfcCovering",
    "IfcCurtainWall", "IfcDamper", "IfcDeepFoundation", "IfcDiscreteAccessory",
    "IfcDistributionBoard", "IfcDistributionChamberElement", "IfcDistributionControlElement",
    "IfcDistributionElement", "IfcDistributionFlowElement", "IfcDoor", "IfcDuctFitting",
    "IfcDuctSegment", "IfcDuctSilencer", "IfcEarthworksElement", "IfcElectricAppliance",
    "IfcElectricDistributionBoard", "IfcElectricFlowStorageDevice",
    "IfcElectricFlowTreatmentDevice", "IfcElectricGenerator", "IfcElectricHeater",
    "IfcElectricMotor", "IfcElectricTimeControl", "IfcElement", "IfcElementAssembly",
    "IfcElementComponent", "IfcEnergyConversionDevice", "IfcEngine", "IfcEvaporativeCooler",
    "IfcEvaporator", "IfcFan", "IfcFastener", "IfcFilter", "IfcFireSuppressionTerminal",
    "IfcFlowController", "IfcFlowFitting", "IfcFlowInstrument", "IfcFlowMeter",
    "IfcFlowMovingDevice", "IfcFlowSegment", "IfcFlowStorageDevice", "IfcFlowTerminal",
    "IfcFlowTreatmentDevice", "IfcFooting", "IfcFurnishingElement", "IfcFurniture",
    "IfcGasTerminal", "IfcGeographicElement", "IfcHeatExchanger", "IfcHumidifier",
    "IfcImpactProtectionDevice", "IfcInterceptor", "IfcJunctionBox", "IfcKerb", "IfcLamp",
    "IfcLightFixture", "IfcLiquidTerminal", "IfcMechanicalFastener",
    "IfcMedicalDevice", "IfcMember", "IfcMobileTelecommunicationsAppliance", "IfcMooringDevice",
    "IfcMotorConnection", "IfcNavigationElement", "IfcOutlet", "IfcPavement", "IfcPile",
    "IfcPipeFitting", "IfcPipeSegment", "IfcPlate", "IfcProtectiveDevice",
    "IfcProtectiveDeviceTrippingUnit", "IfcPump", "IfcRail", "IfcRailing", "IfcRamp",
    "IfcRampFlight", "IfcReinforcingBar", "IfcReinforcingElement", "IfcReinforcingMesh",
    "IfcRoof", "IfcSanitaryTerminal", "IfcSensor", "IfcShadingDevice", "IfcSign", "IfcSignal",
    "IfcSlab", "IfcSolarDevice", "IfcSpace", "IfcSpaceHeater", "IfcSpatialElement",
    "IfcSpatialStructureElement", "IfcSpatialZone", "IfcStackTerminal", "IfcStair",
    "IfcStairFlight", "IfcSwitchingDevice", "IfcSystemFurnitureElement", "IfcTank", "IfcTendon",
    "IfcTendonAnchor", "IfcTendonConduit", "IfcTrackElement", "IfcTransformer",
    "IfcTransportElement", "IfcTransportationDevice", "IfcTubeBundle", "IfcUnitaryControlElement",
    "IfcUnitaryEquipment", "IfcValve", "IfcVehicle", "IfcWall", "IfcWasteTerminal", "IfcWindow",
    "IfcBuildingElement"};

// Names stored exactly as written, with no "Type" twin added; a class that needs both forms
// belongs in kTyped. Order does not matter and a repeated name does no harm, because the table is
// sorted and stripped of duplicates. A class left out of both lists loses its inner capitals:
// without its entry here, IFCWALLSTANDARDCASE would come out as IfcWallstandardcase. Runs of
// capitals, as in IfcSIUnit or IfcPHMeasure, are likewise known only from this list.
constexpr std::string_view kNames[] = {
    // Spatial structure, groups and systems.
    "IfcProject", "IfcProjectLibrary", "IfcContext", "IfcSite", "IfcBuilding", "IfcBuildingStorey",
    "IfcExternalSpatialElement", "IfcExternalSpatialStructureElement", "IfcFacility",
    "IfcFacilityPart", "IfcFacilityPartCommon", "IfcBridge", "IfcBridgePart", "IfcRoad",
    "IfcRoadPart", "IfcRailway", "IfcRailwayPart", "IfcMarineFacility", "IfcMarinePart", "IfcZone", "IfcGroup",
    "IfcSystem", "IfcDistributionSystem", "IfcDistributionCircuit", "IfcBuildingSystem",
    "IfcBuiltSystem", "IfcStructuralAnalysisModel", "IfcInventory", "IfcAsset",
    "IfcElectricalCircuit",
    // Products without a type class, or spelled differently.
    "IfcWallStandardCase", "IfcWallElementedCase", "IfcSlabStandardCase", "IfcSlabElementedCase",
    "IfcBeamStandardCase", "IfcColumnStandardCase", "IfcMemberStandardCase",
    "IfcPlateStandardCase", "IfcDoorStandardCase", "IfcWindowStandardCase",
    "IfcBuildingElementComponent", "IfcProxy", "IfcAnnotation", "IfcGrid", "IfcGridAxis",
    "IfcVirtualElement", "IfcOpeningElement", "IfcOpeningStandardCase", "IfcVoidingFeature",
    "IfcProjectionElement", "IfcSurfaceFeature", "IfcFeatureElement", "IfcFeatureElementAddition",
    "IfcFeatureElementSubtraction", "IfcDistributionPort", "IfcPort", "IfcEarthworksCut",
    "IfcEarthworksFill", "IfcReinforcedSoil", "IfcElectricDistributionPoint",
    "IfcElectricHeaterType", "IfcAlignmentHorizontal", "IfcAlignmentVertical",
    "IfcAlignmentCant", "IfcAlignmentSegment", "IfcReferent", "IfcLinearElement",
    "IfcLinearPositioningElement", "IfcPositioningElement", "IfcAlignment",
    "IfcGeotechnicalElement", "IfcGeotechnicalStratum",
    "IfcGeotechnicalAssembly", "IfcBorehole", "IfcGeomodel", "IfcGeoslice",
    "IfcStructuralCurveMember", "IfcStructuralCurveMemberVarying", "IfcStructuralSurfaceMember",
    "IfcStructuralSurfaceMemberVarying", "IfcStructuralPointConnection",
    "IfcStructuralCurveConnection", "IfcStructuralSurfaceConnection", "IfcStructuralPointAction",
    "IfcStructuralCurveAction", "IfcStructuralSurfaceAction", "IfcStructuralPlanarAction",
    "IfcStructuralLinearAction", "IfcStructuralPointReaction", "IfcProduct", "IfcObject",
    "IfcRoot", "IfcSpatialElementType",
    // Type objects that are not an occurrence name plus "Type".
    "IfcTypeObject", "IfcTypeProduct", "IfcTypeProcess", "IfcTypeResource", "IfcDoorStyle",
    "IfcWindowStyle", "IfcSpatialStructureElementType",
    // Relationships.
    "IfcRelationship", "IfcRelAggregates", "IfcRelNests", "IfcRelDecomposes",
    "IfcRelContainedInSpatialStructure", "IfcRelReferencedInSpatialStructure",
    "IfcRelDefines", "IfcRelDefinesByProperties", "IfcRelDefinesByType", "IfcRelDefinesByObject",
    "IfcRelDefinesByTemplate", "IfcRelOverridesProperties", "IfcRelAssociates",
    "IfcRelAssociatesMaterial", "IfcRelAssociatesClassification", "IfcRelAssociatesDocument",
    "IfcRelAssociatesLibrary", "IfcRelAssociatesApproval", "IfcRelAssociatesConstraint",
    "IfcRelAssociatesProfileProperties", "IfcRelAssociatesAppliedValue", "IfcRelAssigns",
    "IfcRelAssignsToGroup", "IfcRelAssignsToGroupByFactor", "IfcRelAssignsToProduct",
    "IfcRelAssignsToProcess", "IfcRelAssignsToResource", "IfcRelAssignsToControl",
    "IfcRelAssignsToActor", "IfcRelAssignsTasks", "IfcRelConnects", "IfcRelVoidsElement",
    "IfcRelFillsElement", "IfcRelProjectsElement", "IfcRelConnectsElements",
    "IfcRelConnectsPathElements", "IfcRelConnectsPortToElement", "IfcRelConnectsPorts",
    "IfcRelConnectsStructuralMember", "IfcRelConnectsStructuralActivity",
    "IfcRelConnectsStructuralElement", "IfcRelConnectsWithEccentricity",
    "IfcRelConnectsWithRealizingElements", "IfcRelSpaceBoundary", "IfcRelSpaceBoundary1stLevel",
    "IfcRelSpaceBoundary2ndLevel", "IfcRelCoversBldgElements", "IfcRelCoversSpaces",
    "IfcRelFlowControlElements", "IfcRelServicesBuildings", "IfcRelDeclares", "IfcRelSequence",
    "IfcRelInterferesElements", "IfcRelAdheresToElement", "IfcRelPositions",
    "IfcRelSchedulesCostItems", "IfcRelReferencedInSpatialStructure",
    // Properties and quantities.
    "IfcPropertySet", "IfcElementQuantity", "IfcPropertySetDefinition", "IfcPropertyDefinition",
    "IfcPreDefinedPropertySet", "IfcPropertySingleValue", "IfcPropertyEnumeratedValue",
    "IfcPropertyListValue", "IfcPropertyBoundedValue", "IfcPropertyTableValue",
    "IfcPropertyReferenceValue", "IfcComplexProperty", "IfcSimpleProperty", "IfcProperty",
    "IfcPropertyEnumeration", "IfcPropertySetTemplate", "IfcSimplePropertyTemplate",
    "IfcComplexPropertyTemplate", "IfcPropertyDependencyRelationship",
    "IfcDoorLiningProperties", "IfcDoorPanelProperties", "IfcWindowLiningProperties",
    "IfcWindowPanelProperties", "IfcQuantityLength", "IfcQuantityArea", "IfcQuantityVolume",
    "IfcQuantityCount", "IfcQuantityWeight", "IfcQuantityTime", "IfcQuantityNumber",
    "IfcPhysicalQuantity", "IfcPhysicalSimpleQuantity", "IfcPhysicalComplexQuantity",
    // Materials.
    "IfcMaterial", "IfcMaterialList", "IfcMaterialLayer", "IfcMaterialLayerWithOffsets",
    "IfcMaterialLayerSet", "IfcMaterialLayerSetUsage", "IfcMaterialProfile",
    "IfcMaterialProfileWithOffsets", "IfcMaterialProfileSet", "IfcMaterialProfileSetUsage",
    "IfcMaterialProfileSetUsageTapering", "IfcMaterialConstituent", "IfcMaterialConstituentSet",
    "IfcMaterialDefinition", "IfcMaterialDefinitionRepresentation", "IfcMaterialProperties",
    "IfcMaterialClassificationRelationship", "IfcMaterialRelationship",
    "IfcMaterialUsageDefinition",
    // Units.
    "IfcSIUnit", "IfcConversionBasedUnit", "IfcConversionBasedUnitWithOffset", "IfcDerivedUnit",
    "IfcDerivedUnitElement", "IfcMonetaryUnit", "IfcContextDependentUnit", "IfcUnitAssignment",
    "IfcDimensionalExponents", "IfcMeasureWithUnit", "IfcNamedUnit",
    // Defined types a property value is written in.
    "IfcLabel", "IfcText", "IfcIdentifier", "IfcBoolean", "IfcLogical", "IfcInteger", "IfcReal",
    "IfcBinary", "IfcPositiveInteger", "IfcNumericMeasure", "IfcCountMeasure", "IfcRatioMeasure",
    "IfcNormalisedRatioMeasure", "IfcPositiveRatioMeasure", "IfcLengthMeasure",
    "IfcPositiveLengthMeasure", "IfcNonNegativeLengthMeasure", "IfcAreaMeasure",
    "IfcVolumeMeasure", "IfcMassMeasure", "IfcTimeMeasure", "IfcPlaneAngleMeasure",
    "IfcPositivePlaneAngleMeasure", "IfcSolidAngleMeasure", "IfcThermodynamicTemperatureMeasure",
    "IfcElectricCurrentMeasure", "IfcElectricVoltageMeasure", "IfcElectricResistanceMeasure",
    "IfcElectricCapacitanceMeasure", "IfcElectricChargeMeasure", "IfcElectricConductanceMeasure",
    "IfcPowerMeasure", "IfcEnergyMeasure", "IfcForceMeasure", "IfcPressureMeasure",
    "IfcFrequencyMeasure", "IfcLuminousFluxMeasure", "IfcLuminousIntensityMeasure",
    "IfcIlluminanceMeasure", "IfcAmountOfSubstanceMeasure", "IfcMonetaryMeasure",
    "IfcThermalTransmittanceMeasure", "IfcThermalResistanceMeasure",
    "IfcThermalConductivityMeasure", "IfcThermalAdmittanceMeasure",
    "IfcThermalExpansionCoefficientMeasure", "IfcMassDensityMeasure",
    "IfcVolumetricFlowRateMeasure", "IfcLinearVelocityMeasure", "IfcMassFlowRateMeasure",
    "IfcHeatFluxDensityMeasure", "IfcSpecificHeatCapacityMeasure", "IfcLinearForceMeasure",
    "IfcPlanarForceMeasure", "IfcMomentOfInertiaMeasure", "IfcTorqueMeasure",
    "IfcSoundPowerMeasure", "IfcSoundPressureMeasure", "IfcSoundPowerLevelMeasure",
    "IfcSoundPressureLevelMeasure", "IfcAreaDensityMeasure", "IfcRotationalFrequencyMeasure",
    "IfcDynamicViscosityMeasure", "IfcKinematicViscosityMeasure", "IfcHeatingValueMeasure",
    "IfcIonConcentrationMeasure", "IfcIsothermalMoistureCapacityMeasure",
    "IfcMolecularWeightMeasure", "IfcMoistureDiffusivityMeasure", "IfcPHMeasure",
    "IfcVaporPermeabilityMeasure", "IfcModulusOfElasticityMeasure", "IfcShearModulusMeasure",
    "IfcInductanceMeasure", "IfcMagneticFluxMeasure", "IfcMagneticFluxDensityMeasure",
    "IfcRadioActivityMeasure", "IfcAbsorbedDoseMeasure", "IfcDoseEquivalentMeasure",
    "IfcAccelerationMeasure", "IfcAngularVelocityMeasure", "IfcCurvatureMeasure",
    "IfcLinearMomentMeasure", "IfcRotationalMassMeasure", "IfcRotationalStiffnessMeasure",
    "IfcLinearStiffnessMeasure", "IfcSectionModulusMeasure", "IfcSectionalAreaIntegralMeasure",
    "IfcWarpingConstantMeasure", "IfcWarpingMomentMeasure", "IfcTemperatureGradientMeasure",
    "IfcTemperatureRateOfChangeMeasure", "IfcLuminousIntensityDistributionMeasure",
    "IfcMassPerLengthMeasure", "IfcModulusOfLinearSubgradeReactionMeasure",
    "IfcModulusOfRotationalSubgradeReactionMeasure", "IfcModulusOfSubgradeReactionMeasure",
    "IfcParameterValue", "IfcDescriptiveMeasure", "IfcContextDependentMeasure",
    "IfcComplexNumber", "IfcCompoundPlaneAngleMeasure", "IfcDateTime", "IfcDate", "IfcTime",
    "IfcDuration", "IfcTimeStamp", "IfcURIReference", "IfcSpecularExponent",
    "IfcSpecularRoughness", "IfcWellKnownText", "IfcGloballyUniqueId"};

// Changes only the ASCII letters a to z, whatever the locale, and leaves digits, underscores and
// other bytes alone. Table keys and lookup keys both pass through here, which is what makes them
// comparable.
std::string upper_case(std::string_view text) {
  std::string out(text);
  // In ASCII a small letter lies 32 above its capital: 'a' is 97 and 'A' is 65.
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

// Upper-case name -> CamelCase, sorted by the upper-case name.
using Table = std::vector<std::pair<std::string, std::string>>;

// Gives access to the one shared table. The reference stays valid for the rest of the program, so
// callers may hold on to it or to iterators into it.
const Table& table() {
  // A local static is initialised once, on the first call, and C++ makes other threads that arrive
  // meanwhile wait for it. Nothing changes the table afterwards, so lookups need no lock.
  static const Table* sorted = [] {
    // Allocated and not deleted on purpose of lifetime: no destructor runs at exit, so the table
    // can still be used by code that runs during shutdown.
    auto* t = new Table();
    const auto add = [&](std::string camel) {
      // The key has to be made before `camel` is moved from in the next statement.
      std::string key = upper_case(camel);
      t->emplace_back(std::move(key), std::move(camel));
    };
    for (std::string_view name : kNames) add(std::string(name));
    // Each entry gives two rows: "IfcWall" adds IFCWALL with IfcWall, and IFCWALLTYPE with
    // IfcWallType.
    for (std::string_view name : kTyped) {
      add(std::string(name));
      add(std::string(name) + "Type");
    }
    // Pairs compare by key first and by spelling second. The binary search in ifc_class_name
    // relies on the key order, so rows must not be appended after this point.
    std::sort(t->begin(), t->end());
    // std::unique only joins neighbours, so it needs the sort before it. Equal keys do occur:
    // IfcElectricHeaterType is listed in kNames and is also derived from IfcElectricHeater in
    // kTyped. The first row of each group is kept, which is the spelling that sorts lowest.
    t->erase(std::unique(t->begin(), t->end(),
                         [](const auto& a, const auto& b) { return a.first == b.first; }),
             t->end());
    return t;
  }();
  return *sorted;
}

}  // namespace

// Returns a string of its own rather than a view into the table, because the fallback spelling is
// made on the spot and has no other owner. An empty name matches no row and comes back empty.
std::string ifc_class_name(std::string_view upper) {
  // Makes the lookup ignore ASCII case, so "IfcWall" and "IFCWALL" find the same row.
  const std::string key = upper_case(upper);
  const Table& t = table();
  // Compares keys alone, which agrees with the sort because the key is the first thing compared
  // there. The result is the first row whose key is not less than the one sought.
  const auto it = std::lower_bound(t.begin(), t.end(), key,
                                   [](const auto& entry, const std::string& k) { return entry.first < k; });
  // A search that misses still lands on a neighbour, or on the end, so both tests are needed.
  // "IFCWALLS" lands on IFCWALLSTANDARDCASE, fails the comparison and goes on to the fallback.
  if (it != t.end() && it->first == key) return it->second;
  std::string out;
  // The fallback changes letter case only, so the result is exactly as long as the key.
  out.reserve(key.size());
  size_t start = 0;
  // The prefix has its own fixed spelling; skipping its three characters makes the letter after it
  // the first of the name proper. A name without the prefix starts at 0 instead.
  if (key.rfind("IFC", 0) == 0) {
    out = "Ifc";
    start = 3;
  }
  for (size_t i = start; i < key.size(); ++i) {
    const char c = key[i];
    // Keeps the first character and everything that is not a capital letter, and lowers the rest.
    // IFCFOOBAR becomes IfcFoobar, WIDGET becomes Widget, and IFCFOO_2BAR becomes IfcFoo_2bar,
    // since a digit or underscore does not start a new word. `key` is already upper case, so
    // mixed-case input gives the same result.
    out.push_back(i == start || c < 'A' || c > 'Z' ? c : static_cast<char>(c + 32));
  }
  return out;
}

}  // namespace quarnix::interpret
