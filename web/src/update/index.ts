export { UpdateGate } from "./UpdateGate";
