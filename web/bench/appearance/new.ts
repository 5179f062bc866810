import "../../src/appearance/styles.css";
import "./page";
